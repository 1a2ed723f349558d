#!/usr/bin/env python3
"""Hostile HTTP clients against the controller's endpoint while four stations run with heat: a
client sending one byte per controller second, 100 clients at once, clients that half-close or
vanish mid-request, oversized requests and binary garbage, two Content-Length headers and a
request line without a path. Each bad client must get its 400 or be closed without an answer
5 s after its accept, a well-behaved client queued right behind it must be answered, and the scan
cycle must keep controlling pressure and temperature throughout.

  hostile_clients.py SIM
"""
import json
import os
import selectors
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
import twin_driver  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402

check = checks.Checks(quiet=True)
FAILURES = check.failures


def answer_400(message):
    body = '{"HTTP_ERROR":"%s"}' % message
    return ("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n"
            "Cache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body)).encode()


def body_of(answer):
    return answer.split(b"\r\n\r\n", 1)[1].decode() if b"\r\n\r\n" in answer else None


class Client:
    """A raw loopback client that can be left half-way."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def closed_now(self):
        """True when the controller has closed the connection (data before the close is lost
        to this check, so it is used only on clients that must get no answer)."""
        self.sock.setblocking(False)
        try:
            return self.sock.recv(65536) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True
        finally:
            self.sock.setblocking(True)

    def answer(self):
        got = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            got += chunk
        return got

    def close(self, reset=False):
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()


class Watch:
    """Samples the plant and the controller's clock and scan count while clients run."""

    def __init__(self, twin):
        self.twin, self.samples, self.stop = twin, [], threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            s = self.twin.state()
            if s:
                self.samples.append(s)
            time.sleep(0.05)

    def now(self):
        return self.twin.state()["controller_ms"]


def wait_controller(twin, until_ms):
    while twin.state()["controller_ms"] < until_ms:
        time.sleep(0.005)


def good_request(port, tag):
    """A well-behaved client: posts a setting with its own tag and expects its own reply."""
    c = Client(port)
    line = '{"StationID2":"%s","GET":"StationID2"}' % tag
    c.send(b"POST /json HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
           % len(line) + line.encode())
    return c


def expect_good(c, tag, behind):
    got = c.answer()
    c.close()
    check(got.startswith(b"HTTP/1.1 200 OK\r\n") and body_of(got) == '{"StationID2":"%s"}' % tag,
          "the client queued behind %s got %r" % (behind, got[:200]))


def silent_close(twin, name, bad, connect_ms, behind):
    """The bad client must be closed without an answer, not before 5 s after its connect."""
    got = bad.answer()
    closed_ms = twin.state()["controller_ms"]
    check(got == b"", "%s got an answer: %r" % (name, got[:200]))
    check(closed_ms - connect_ms >= 5000,
          "%s closed %d ms after its connect" % (name, closed_ms - connect_ms))
    bad.close()
    expect_good(behind, name, name)


def slow_client(twin, port):
    name = "slow"
    connect_ms = twin.state()["controller_ms"]
    bad = Client(port)
    behind = good_request(port, name)
    request = b"GET /json?GET=SystemID HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    sent = 0
    while not bad.closed_now():
        wait_controller(twin, connect_ms + 1000 * sent)
        if sent < len(request) and bad.send(request[sent:sent + 1]):
            sent += 1
    closed_ms = twin.state()["controller_ms"]
    check(closed_ms - connect_ms >= 5000, "slow client closed after %d ms" % (closed_ms - connect_ms))
    check(sent <= 7, "slow client sent %d bytes, one a second, before its close" % sent)
    bad.close()
    expect_good(behind, name, name)


def many_at_once(port):
    """100 clients connect at once; each sends its request the moment its connection is up."""
    sel = selectors.DefaultSelector()
    pending = {}
    for i in range(100):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", port))
        line = '{"StationID2":"m%d","GET":"StationID2"}' % i
        request = (b"POST /json HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(line) +
                   line.encode())
        pending[sock] = [i, request, b""]
        sel.register(sock, selectors.EVENT_WRITE)
    results = {}
    deadline = time.monotonic() + 300
    while pending and time.monotonic() < deadline:
        for key, events in sel.select(timeout=1):
            sock = key.fileobj
            entry = pending[sock]
            if events & selectors.EVENT_WRITE:
                try:
                    sock.sendall(entry[1])
                except OSError:
                    pass
                sel.modify(sock, selectors.EVENT_READ)
                continue
            try:
                chunk = sock.recv(65536)
            except OSError:
                chunk = b""
            if chunk:
                entry[2] += chunk
                continue
            results[entry[0]] = entry[2]
            sel.unregister(sock)
            sock.close()
            del pending[sock]
    for sock in pending:
        sock.close()
    for i in range(100):
        got = results.get(i, b"")
        check(got.startswith(b"HTTP/1.1 200 OK\r\n") and
              body_of(got) == '{"StationID2":"m%d"}' % i,
              "client %d of 100 got %r" % (i, got[:200]))


def incomplete_then(twin, port, name, data, how):
    """A client leaves its request half-way: it half-closes, vanishes, or just stops."""
    connect_ms = twin.state()["controller_ms"]
    bad = Client(port)
    bad.send(data)
    behind = good_request(port, name)
    if how == "half-close":
        bad.sock.shutdown(socket.SHUT_WR)
        got = bad.answer()
        check(got == b"", "%s got an answer: %r" % (name, got[:200]))
        bad.close()
        expect_good(behind, name, name)
    elif how == "vanish":
        bad.close(reset=True)
        expect_good(behind, name, name)
    else:
        silent_close(twin, name, bad, connect_ms, behind)


def refused(port, name, data, message):
    bad = Client(port)
    behind = good_request(port, name)
    bad.send(data)
    got = bad.answer()
    bad.close()
    check(got == answer_400(message), "%s answered %r" % (name, got[:300]))
    expect_good(behind, name, name)


def main(sim):
    kv = tempfile.mkdtemp(prefix="qelo-hostile-")
    twin = twin_driver.Twin(sim, kv, ["--clock", "virtual", "--speed", "20"])
    try:
        if not check(twin.wait_started(), "the twin did not start"):
            return 1
        for n in range(1, 5):
            twin.send(json.dumps({"Pressure%d_SETPOINT" % n: 20, "Flow%d_SETPOINT" % n: 50,
                                  "FluidTemperature%d_SETPOINT" % n: 45,
                                  "Station%d_MODE" % n: "RUN"}))
            # The plant starts warm, so the loops settle within a minute.
            twin.control("POST", "/action", json.dumps({
                "do": "set", "station": n, "fluid_c": 45, "main_heater_c": 70,
                "aux_heater_c": 46}))
        start_ms = twin.state()["controller_ms"]
        while True:
            s = twin.state()
            if s["controller_ms"] > start_ms + 60000 and all(abs(st["fluid_c"] - 45) < 2
                                                            for st in s["stations"]):
                break
            time.sleep(0.05)
        base = s
        port = twin.http_port()
        watch = Watch(twin)
        watch.thread.start()

        slow_client(twin, port)
        many_at_once(port)
        head = b"POST /json HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"GET\""
        incomplete_then(twin, port, "half-close", head, "half-close")
        incomplete_then(twin, port, "vanish", head, "vanish")
        incomplete_then(twin, port, "binary", bytes(range(256)).replace(b"\n", b"") * 3, "stop")
        refused(port, "oversized", b"POST /json HTTP/1.1\r\nX-Pad: " + b"p" * 5000 + b"\r\n\r\n{}",
                "request too large")
        refused(port, "binary-large", bytes((i * 7 + 3) % 256 for i in range(3000)),
                "request too large")
        refused(port, "binary-head", b"\xff\x13garbage\xfe\r\n\r\n\x01\x02", "no JSON command found")
        # A NUL byte ends the request as text, so no header end is ever seen: closed at 5 s.
        incomplete_then(twin, port, "binary-nul", b"\x00\xff\r\n\r\n{\"GET\":\"ALL\"}", "stop")
        # Two Content-Length headers: the first one found governs.
        body = b'{"GET":"SystemID"}'
        c = Client(port)
        c.send(b"POST /json HTTP/1.1\r\nContent-Length: %d\r\nContent-Length: 500\r\n\r\n" %
               len(body) + body)
        got = c.answer()
        c.close()
        check(got.startswith(b"HTTP/1.1 200 OK\r\n") and body_of(got) == '{"SystemID":""}',
              "two Content-Length headers, the first one right, answered %r" % got[:300])
        incomplete_then(twin, port, "two-lengths",
                        b"POST /json HTTP/1.1\r\nContent-Length: 500\r\nContent-Length: %d\r\n\r\n"
                        % len(body) + body, "stop")
        for line in (b"GET\r\n\r\n", b"GET  HTTP/1.1\r\n\r\n", b"GET HTTP/1.1\r\n\r\n",
                     b"POST\r\n\r\n"):
            refused(port, "no path %r" % line, line, "no JSON command found")

        watch.stop.set()
        watch.thread.join(30)
        # The scan cycle ran on: clock and scan count moved between every two samples, and the
        # stations stayed controlled.
        samples = watch.samples
        check(len(samples) > 10, "only %d samples of the plant" % len(samples))
        for a, b in zip(samples, samples[1:]):
            if not (b["controller_ms"] >= a["controller_ms"] and
                    b["scan_time"]["scans"] >= a["scan_time"]["scans"]):
                check(False, "clock or scans went back: %r -> %r" % (
                    (a["controller_ms"], a["scan_time"]["scans"]),
                    (b["controller_ms"], b["scan_time"]["scans"])))
        check(samples[-1]["scan_time"]["scans"] > samples[0]["scan_time"]["scans"] and
              samples[-1]["controller_ms"] > samples[0]["controller_ms"], "the scans stopped")
        check(samples[-1]["restarts"] == base["restarts"], "the controller restarted")
        for s in samples:
            for st, b0 in zip(s["stations"], base["stations"]):
                n = st["station"]
                check(abs(st["fluid_c"] - 45) < 3, "station %d fluid at %.1f °C" % (n, st["fluid_c"]))
                check(abs(st["pressure_pu"] - b0["pressure_pu"]) < 3,
                      "station %d pressure %.2f, %.2f before" % (n, st["pressure_pu"],
                                                               b0["pressure_pu"]))
                check(st["relay_closed"], "station %d relay opened" % n)
            if FAILURES:
                break
        span = samples[-1]["controller_ms"] - samples[0]["controller_ms"]
        print("hostile clients: %d samples over %.0f s of controller time, %d scans" %
              (len(samples), span / 1000.0,
               samples[-1]["scan_time"]["scans"] - samples[0]["scan_time"]["scans"]), flush=True)
    finally:
        rc = twin.stop()
        check(rc == 0, "the twin ended with %r" % rc)
        shutil.rmtree(kv, ignore_errors=True)
    print("PASS" if not FAILURES else "%d failures" % len(FAILURES), flush=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
