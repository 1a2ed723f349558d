#!/usr/bin/env python3
"""HTTP client for the end-to-end tests of the twin's JSON endpoint (standard library only).

  http_client.py request PORT METHOD TARGET [BODY]
      one request through http.client; prints the status line, the headers in the order
      received (name: value), an empty line and the body, all with LF line ends
  http_client.py raw PORT FILE
      sends the bytes of FILE as they are, prints every byte of the answer until the close
  http_client.py stall PORT
      sends an unfinished request, prints "sent", then waits for the close and prints
      "closed <ms> <bytes received>"
"""
import http.client
import socket
import sys
import time


def request(port, method, target, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    headers = {"Content-Type": "application/json"} if body is not None else {}
    conn.request(method, target, body=body, headers=headers)
    resp = conn.getresponse()
    out = ["HTTP/%d.%d %d %s" % (resp.version // 10, resp.version % 10, resp.status, resp.reason)]
    out += ["%s: %s" % (k, v) for k, v in resp.getheaders()]
    out += ["", resp.read().decode("utf-8", "replace")]
    sys.stdout.write("\n".join(out))


def raw(port, path):
    with open(path, "rb") as f:
        data = f.read()
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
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
    sys.stdout.buffer.write(got)


def stall(port):
    # Timed from before the connect, so the twin's accept cannot precede the start.
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET /json HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    print("sent", flush=True)
    got = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
    print("closed %d %d" % (int((time.monotonic() - start) * 1000), len(got)), flush=True)


def main(argv):
    mode, port = argv[1], int(argv[2])
    if mode == "request":
        request(port, argv[3], argv[4], argv[5] if len(argv) > 5 else None)
    elif mode == "raw":
        raw(port, argv[3])
    elif mode == "stall":
        stall(port)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
