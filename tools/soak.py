#!/usr/bin/env python3
"""Long run of the twin on the virtual clock across the millis() wrap-around: four stations in
RUN with heat, one command line every controller second, alternating between the serial port
and HTTP, a report request among every ten. Passes when every command got its own reply on its
own port (the serial port also carries the HTTP replies, in order), the resident memory stayed
flat and the settings store did not grow (standard library only).

  soak.py SIM [--days D | --hours H] [--speed X]
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twin_driver  # noqa: E402

RSS_SLACK_KB = 1024  # allocator noise; a leak of a few bytes per command shows far beyond it


def command(k):
    """The k-th command line, whether it goes over HTTP, and its expected reply (None: a report
    whose content is checked by shape)."""
    web = k % 2 == 1
    if k % 10 == 5 or k % 10 == 0:
        return '{"GET":"OP_SETTINGS"}', web, None
    key, tag = ("StationID2", "h%d" % k) if web else ("StationID1", "s%d" % k)
    return '{"%s":"%s","GET":"%s"}' % (key, tag, key), web, '{"%s":"%s"}' % (key, tag)


def sanitized(sim):
    with open(sim, "rb") as f:
        return b"__asan_init" in f.read()


def store_size(kv):
    files = twin_driver.store_files(kv)
    return len(files), sum(files.values())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("sim")
    ap.add_argument("--days", type=float, default=0)
    ap.add_argument("--hours", type=float, default=0)
    ap.add_argument("--speed", default="30", help="controller ms per wall ms (pacing)")
    a = ap.parse_args()
    duration_ms = int((a.days * 24 + a.hours) * 3600 * 1000) or 30 * 24 * 3600 * 1000
    # The wrap-around falls in the middle of the run.
    millis_start = (1 << 32) - duration_ms // 2 if duration_ms // 2 < (1 << 32) else 0
    kv = tempfile.mkdtemp(prefix="qelo-soak-")
    twin = twin_driver.Twin(a.sim, kv, ["--clock", "virtual", "--speed", a.speed,
                                        "--millis-start", str(millis_start)])
    wall0 = time.monotonic()
    failures = []

    def fail(what):
        failures.append(what)
        print("[soak] FAIL: " + what, flush=True)

    try:
        if not twin.wait_started():
            fail("the twin did not start")
            return 1
        for n in range(1, 5):
            reply = twin.serial_request(
                json.dumps({"Pressure%d_SETPOINT" % n: 20, "Flow%d_SETPOINT" % n: 50,
                            "FluidTemperature%d_SETPOINT" % n: 45, "Station%d_MODE" % n: "RUN",
                            "GET": "Station%d_MODE" % n}, separators=(",", ":")),
                lambda l: l.startswith("{"))
            if reply != '{"Station%d_MODE":"RUN"}' % n:
                fail("station %d did not start: %r" % (n, reply))
        port = twin.http_port()
        start_ms = twin.state()["controller_ms"]
        cursor = len(twin.out)  # the serial port carries every reply, in order
        rss_start = store_start = None
        late = 0
        k = 0
        last_report = time.monotonic()
        while True:
            due = start_ms + 1000 * (k + 1)
            if due > start_ms + duration_ms:
                break
            while True:
                now = twin.state()["controller_ms"]
                if now >= due:
                    break
                time.sleep(min(0.05, (due - now) / 1000.0 / 100))
            if now >= due + 1000:
                late += 1
            line, web, expect = command(k)
            if web:
                status, body = twin_driver.http_post(port, line)
                if status != 200:
                    fail("command %d over HTTP: %d %s" % (k, status, body))
                    break
                if expect is not None and body != expect:
                    fail("command %d over HTTP answered %r, expected %r" % (k, body, expect))
                    break
                if expect is None and not body.startswith('{"Station1_MODE"'):
                    fail("report %d over HTTP answered %r" % (k, body[:200]))
                    break
                expect = expect or body
            else:
                twin.send(line)
            # The serial port shows the reply next, also for an HTTP command.
            i = twin.wait_line(twin.out, lambda l: l.startswith("{"), cursor, timeout=120)
            got = twin.out[i] if i >= 0 else None
            if got is None or (expect is not None and got != expect) or (
                    expect is None and not got.startswith('{"Station1_MODE"')):
                fail("command %d (%s): the serial port shows %r, expected %r" %
                     (k, "HTTP" if web else "serial", got, expect))
                break
            cursor = i + 1
            k += 1
            if k == 60:  # after the first controller minute, everything is allocated
                rss_start = twin.rss_kb()
                store_start = store_size(kv)
            if time.monotonic() - last_report > 60:
                last_report = time.monotonic()
                print("[soak] %.2f days of controller time, %d commands, RSS %d kB" %
                      ((now - start_ms) / 86400000.0, k, twin.rss_kb()), flush=True)
        end_ms = twin.state()["controller_ms"]
        rss_end = twin.rss_kb()
        store_end = store_size(kv)
        # Nothing after the last reply: no reply twice, none without its command.
        twin.serial_request('{"GET":"SystemID"}', lambda l: l.startswith("{"))
        extra = [l for l in twin.out[cursor:] if l and l.startswith("{")]
        if extra[:-1]:
            fail("replies without a command on the serial port: %r" % extra[:3])
        # AddressSanitizer holds freed memory in quarantine, so RSS says nothing there; its
        # leak check at the twin's exit stands in (a leak fails the exit status).
        if rss_start is not None and rss_end > rss_start + RSS_SLACK_KB and not sanitized(a.sim):
            fail("resident memory grew from %d kB to %d kB" % (rss_start, rss_end))
        if store_start is not None and store_end != store_start:
            fail("the store went from %r to %r (files, bytes)" % (store_start, store_end))
        wrapped = millis_start + (end_ms - start_ms) >= (1 << 32)
        if duration_ms > 0 and not wrapped and millis_start:
            fail("the run ended before millis() wrapped")
        wall = time.monotonic() - wall0
        print("[soak] %s: %.3f days of controller time (millis() from %d, wrapped: %s), %d "
              "commands (%d late by a second or more), RSS %s -> %d kB, store %s -> %s "
              "(files, bytes), wall time %.1f s, ratio %.0f" %
              ("PASS" if not failures else "FAIL", (end_ms - start_ms) / 86400000.0,
               millis_start, "yes" if wrapped else "no", k, late, rss_start, rss_end,
               store_start, store_end, wall, (end_ms - start_ms) / 1000.0 / wall), flush=True)
    finally:
        rc = twin.stop()
        if rc != 0:
            fail("the twin ended with %r" % rc)
        shutil.rmtree(kv, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
