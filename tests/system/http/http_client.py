#!/usr/bin/env python3
"""HTTP client for the end-to-end tests of the twin's JSON endpoint: a command line over the
exchanges of tools/twin_driver.py (standard library only).

  http_client.py request PORT METHOD TARGET [BODY]
      one request through http.client; prints the status line, the headers in the order
      received (name: value), an empty line and the body, all with LF line ends
  http_client.py raw PORT FILE
      sends the bytes of FILE as they are, prints every byte of the answer until the close
  http_client.py stall PORT
      sends an unfinished request, prints "sent", then waits for the close and prints
      "closed <ms> <bytes received>"
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
import twin_driver  # noqa: E402


def request(port, method, target, body=None):
    status, headers, text = twin_driver.http_request(port, method, target, body)
    out = [status] + ["%s: %s" % (k, v) for k, v in headers] + ["", text]
    sys.stdout.write("\n".join(out))


def raw(port, path):
    with open(path, "rb") as f:
        data = f.read()
    sys.stdout.buffer.write(twin_driver.raw_exchange(port, data, timeout=10))


def stall(port):
    ms, received = twin_driver.stalled_request(port, lambda: print("sent", flush=True))
    print("closed %d %d" % (ms, received), flush=True)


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
