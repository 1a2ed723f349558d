#!/usr/bin/env python3
"""Drives a running qelo-sim from a script: its serial port on the standard streams, its HTTP
endpoint and control endpoint on loopback (standard library only)."""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time

SERVED_RE = re.compile(r"is served on 127\.0\.0\.1:(\d+)")
CONTROL_RE = re.compile(r"control endpoint on http://127\.0\.0\.1:(\d+)")
ETH_LINE = "[ETH] HTTP JSON mode on port 80, endpoint /json"


class Twin:
    """One qelo-sim process. Every line it writes is kept; waits are for events, with generous
    limits that only turn a hang into a clear failure."""

    def __init__(self, sim, kv_dir, extra=(), control=True):
        args = [sim, "--serial", "stdio", "--kv-dir", kv_dir, "--http", "127.0.0.1:0",
                "--no-progress"] + list(extra)
        if control:
            args += ["--control-port", "0"]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        self.out = []  # serial lines from the controller, CR LF stripped
        self.err = []  # the twin's own lines
        self.cond = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.out),
                                         daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.err),
                                         daemon=True)]
        for t in self.readers:
            t.start()

    def _read(self, stream, into):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.cond:
                into.append(line)
                self.cond.notify_all()
        with self.cond:
            into.append(None)  # end of stream
            self.cond.notify_all()

    def wait_line(self, lines, pred, start=0, timeout=60.0):
        """Index of the first line from `start` on that satisfies pred, or -1."""
        deadline = time.monotonic() + timeout
        i = start
        with self.cond:
            while True:
                while i < len(lines):
                    if lines[i] is None:
                        return -1
                    if pred(lines[i]):
                        return i
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return -1
                self.cond.wait(left)

    def wait_started(self, out_from=0, err_from=0, timeout=60.0):
        """Waits for the controller's Ethernet start-up line; True when the ports are known."""
        if self.wait_line(self.out, lambda l: l == ETH_LINE, out_from, timeout) < 0:
            return False
        return self.wait_line(self.err, lambda l: SERVED_RE.search(l), err_from, timeout) >= 0

    def _last(self, regex):
        with self.cond:
            for line in reversed(self.err):
                m = line and regex.search(line)
                if m:
                    return int(m.group(1))
        return 0

    def http_port(self):
        return self._last(SERVED_RE)

    def control_port(self):
        return self._last(CONTROL_RE)

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode())
            return True
        except (BrokenPipeError, ValueError):
            return False

    def serial_request(self, line, pred, timeout=60.0):
        """Sends a line and returns the first later serial line satisfying pred, or None."""
        with self.cond:
            start = len(self.out)
        if not self.send(line):
            return None
        i = self.wait_line(self.out, pred, start, timeout)
        return self.out[i] if i >= 0 else None

    def control(self, method, path, body=None, timeout=60.0):
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port(), timeout=timeout)
        try:
            conn.request(method, path, body=body)
            resp = conn.getresponse()
            return resp.status, resp.read().decode()
        finally:
            conn.close()

    def state(self):
        status, body = self.control("GET", "/state")
        return json.loads(body) if status == 200 else None

    def rss_kb(self):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return -1

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self._reap()

    def stop(self, timeout=30.0):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self._reap()
        return rc

    def _reap(self):
        self.proc.wait()
        for t in self.readers:
            t.join(5)
        for s in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                s.close()
            except (BrokenPipeError, OSError):
                pass


def http_post(port, body, timeout=30.0):
    """POSTs a command; (status, body), or (0, reason) when the connection failed."""
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        conn.request("POST", "/json", body=body, headers={"Content-Type": "application/json"})
        resp = conn.getresponse()
        out = resp.status, resp.read().decode("utf-8", "replace")
        conn.close()
        return out
    except (OSError, http.client.HTTPException) as e:
        return 0, str(e)


def http_request(port, method, target, body=None, timeout=10.0):
    """One request through http.client: (status line, [(name, value)] in the order received,
    body text)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        headers = {"Content-Type": "application/json"} if body is not None else {}
        conn.request(method, target, body=body, headers=headers)
        resp = conn.getresponse()
        status = "HTTP/%d.%d %d %s" % (resp.version // 10, resp.version % 10, resp.status,
                                       resp.reason)
        return status, resp.getheaders(), resp.read().decode("utf-8", "replace")
    finally:
        conn.close()


def stalled_request(port, on_sent, timeout=30.0):
    """Sends an unfinished request, calls on_sent(), and waits for the server to close:
    (ms from before the connect to the close, bytes received)."""
    # Timed from before the connect, so the server's accept cannot precede the start.
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(b"GET /json HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        on_sent()
        got = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        return int((time.monotonic() - start) * 1000), len(got)
    finally:
        s.close()


def raw_exchange(port, data, timeout=30.0):
    """Sends raw bytes and returns everything received until the server closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(data)
        got = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            got += chunk
        return got
    finally:
        s.close()


def store_files(kv_dir):
    """Names and sizes of the files in the settings store directory."""
    out = {}
    for name in os.listdir(kv_dir):
        out[name] = os.path.getsize(os.path.join(kv_dir, name))
    return out
