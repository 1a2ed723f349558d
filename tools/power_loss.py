#!/usr/bin/env python3
"""Power-loss rounds against the twin: settings are written over the serial port and HTTP, the
controller dies at a random moment (SIGKILL of the twin, or a power cycle through the control
endpoint), and after the restart every stored record must be whole and hold its old or its new
value, and the controller must load the store (standard library only).

  power_loss.py SIM ROUNDS [--seed N] [--dir DIR] [--schema FILE] [--draw-only]

The keys are every stored setting of the controller's protocol schema (docs/protocol.schema.json,
generated from its key table), with their types and ranges.
"""
import argparse
import json
import math
import os
import random
import shutil
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twin_driver  # noqa: E402

DOUBLE, INT32, TEXT = "d", "i", "t"
SIZES = {DOUBLE: 8, INT32: 4, TEXT: 20}  # the store's record of each kind, after its flag byte
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs",
                      "protocol.schema.json")
# The rounds' own bounds for a stored setting the key table gives no range: the store takes any
# value, so any will do; these are exact in binary and in the reply text.
UNBOUNDED = {DOUBLE: (0.0, 100.0), INT32: (0, 30000)}


def stored_keys(schema):
    """Every stored setting of the controller's protocol schema (generated from its key table):
    key -> (kind, lo, hi, whole). An all-stations key is left out: its records are those of the
    per-station keys it sets, which are here themselves."""
    props = schema["$defs"]["command"]["properties"]
    values = schema["$defs"]["value"]
    keys = {}
    for key, p in props.items():
        if not isinstance(p, dict) or not p.get("x-stored") or "x-sets" in p:
            continue
        kind = {"number": DOUBLE, "integer": INT32, "string": TEXT}[p["type"]]
        lo, hi = p.get("minimum"), p.get("maximum")
        if kind != TEXT and (lo is None or hi is None):
            lo, hi = UNBOUNDED[kind]
        # A number a report gives rounded (the trim windows) is drawn whole, so that the report
        # after the restart shows it as written.
        whole = kind == INT32 or values.get(key, {}).get("type") == "integer"
        keys[key] = (kind, lo, hi, whole)
    return keys


def load_keys(path):
    with open(path) as f:
        return stored_keys(json.load(f))


def new_value(rng, key, spec, round_no):
    kind, lo, hi, whole = spec
    if kind == TEXT:
        return "r%d-%d" % (round_no, rng.randrange(1000))
    if kind == INT32:
        return rng.randrange(int(lo), int(hi) + 1)
    if whole:
        return float(rng.randrange(math.ceil(lo), math.floor(hi) + 1))
    # Quarter steps: exact in binary and in the reply text.
    return rng.randrange(math.ceil(lo * 4), math.floor(hi * 4) + 1) / 4.0


def read_record(kv_dir, key, kind):
    """The record's value, None when missing, or raises ValueError when it is not whole."""
    path = os.path.join(kv_dir, "k." + key)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 1 + SIZES[kind] or data[0] != 0:
        raise ValueError("record %s is %d bytes, flags %r" % (key, len(data), data[:1]))
    body = data[1:]
    if kind == DOUBLE:
        return struct.unpack("<d", body)[0]
    if kind == INT32:
        return struct.unpack("<i", body)[0]
    if body[-1] != 0:
        raise ValueError("text record %s is not terminated" % key)
    return body.split(b"\0", 1)[0].decode()


class Rounds:
    def __init__(self, sim, kv_dir, seed, keys):
        self.sim, self.kv, self.rng, self.keys = sim, kv_dir, random.Random(seed), keys
        self.allowed = {k: {None} for k in keys}  # values each record may hold
        self.twin = None
        self.stats = {"rounds": 0, "kills": 0, "power_cycles": 0, "writes_sent": 0,
                      "writes_acked": 0, "records_new": 0, "records_old": 0}

    def start(self):
        self.twin = twin_driver.Twin(self.sim, self.kv, ["--clock", "virtual", "--speed", "1"])
        if not self.twin.wait_started():
            raise RuntimeError("the twin did not start:\n" + "\n".join(
                l for l in self.twin.err if l))

    def verify(self, round_no):
        """Checks the store against the allowed values and against what the controller loaded."""
        reply = self.twin.serial_request(
            '\n{"GET":"ALL"}', lambda l: l.startswith('{"StationID1"') and '"SystemID"' in l,
            timeout=120)
        if reply is None:
            raise RuntimeError("round %d: no report after the restart" % round_no)
        loaded = json.loads(reply)
        for key, spec in self.keys.items():
            value = read_record(self.kv, key, spec[0])
            if value not in self.allowed[key]:
                raise RuntimeError("round %d: record %s holds %r, expected one of %r" %
                                   (round_no, key, value, self.allowed[key]))
            if value is not None and loaded.get(key) != value:
                raise RuntimeError("round %d: %s loaded as %r, stored %r" %
                                   (round_no, key, loaded.get(key), value))
            if len(self.allowed[key]) > 1:
                self.stats["records_new" if value == self.pending.get(key) else "records_old"] += 1
            self.allowed[key] = {value}
        leftovers = [n for n in os.listdir(self.kv) if not n.startswith("k.")]
        if leftovers:
            raise RuntimeError("round %d: stray files in the store: %r" % (round_no, leftovers))

    def draw(self, round_no):
        """The writes of a round: (key, value) in the order they are sent."""
        keys = self.rng.sample(sorted(self.keys), self.rng.randrange(1, 12))
        return [(key, new_value(self.rng, key, self.keys[key], round_no)) for key in keys]

    def write_and_cut(self, round_no):
        self.pending = {}
        serial, web = [], []
        for i, (key, value) in enumerate(self.draw(round_no)):
            self.pending[key] = value
            self.allowed[key].add(value)
            line = json.dumps({key: value, "GET": key}, separators=(",", ":"))
            (serial if i % 2 == 0 else web).append((key, value, line))
        port = self.twin.http_port()
        acks, wrong = [], []

        def post_all():
            for key, value, line in web:
                status, body = twin_driver.http_post(port, line, timeout=20)
                if status != 200:
                    break
                try:
                    answer = json.loads(body)
                except ValueError:
                    answer = body
                if answer != {key: value}:
                    wrong.append("round %d: %s answered %s" % (round_no, line, body))
                    break
                acks.append((key, value))

        out_from = len(self.twin.out)
        poster = threading.Thread(target=post_all, daemon=True)
        poster.start()
        for _, _, line in serial:
            self.twin.send(line)
        self.stats["writes_sent"] += len(serial) + len(web)
        time.sleep(self.rng.random() * 0.06)
        power_cycle = self.rng.random() < 0.5
        err_from = len(self.twin.err)
        out_mark = len(self.twin.out)
        if power_cycle:
            status, _ = self.twin.control("POST", "/power-cycle", '{"off":"20ms"}')
            if status != 200:
                raise RuntimeError("round %d: power cycle refused" % round_no)
            self.stats["power_cycles"] += 1
        else:
            self.twin.kill()
            self.stats["kills"] += 1
        poster.join(60)
        if poster.is_alive():
            raise RuntimeError("round %d: an HTTP request hangs" % round_no)
        if wrong:
            raise RuntimeError(wrong[0])
        # Serial acknowledgements seen before the cut.
        for line in self.twin.out[out_from:out_mark]:
            if line and line.startswith("{"):
                try:
                    j = json.loads(line)
                except ValueError:
                    continue
                if len(j) == 1:
                    (key, value), = j.items()
                    if self.pending.get(key) == value:
                        acks.append((key, value))
        # An acknowledged write is durable: only its new value may remain.
        for key, value in acks:
            self.allowed[key] = {value}
            self.stats["writes_acked"] += 1
        if power_cycle:
            if not self.twin.wait_started(out_mark, err_from, timeout=120):
                raise RuntimeError("round %d: no start-up after the power cycle" % round_no)
        else:
            self.start()

    def run(self, rounds):
        self.pending = {}
        self.start()
        for r in range(1, rounds + 1):
            self.verify(r)
            self.write_and_cut(r)
            self.stats["rounds"] = r
            if r % 500 == 0:
                print("[power-loss] %d rounds" % r, flush=True)
        self.verify(rounds + 1)
        self.twin.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("sim")
    ap.add_argument("rounds", type=int)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--dir", help="store directory (default: a fresh temporary one)")
    ap.add_argument("--schema", default=SCHEMA,
                    help="the controller's protocol schema (default: docs/protocol.schema.json)")
    ap.add_argument("--draw-only", action="store_true",
                    help="print each round's writes as JSON lines and start no twin (SIM unused)")
    a = ap.parse_args()
    try:
        keys = load_keys(a.schema)
    except (OSError, ValueError, KeyError, TypeError) as e:
        print("[power-loss] %s is not the controller's protocol schema: %r" % (a.schema, e),
              file=sys.stderr)
        return 2
    if a.draw_only:
        r = Rounds(a.sim, None, a.seed, keys)
        for n in range(1, a.rounds + 1):
            print(json.dumps(r.draw(n)))
        return 0
    kv = a.dir or tempfile.mkdtemp(prefix="qelo-power-loss-")
    os.makedirs(kv, exist_ok=True)
    t0 = time.monotonic()
    r = Rounds(a.sim, kv, a.seed, keys)
    try:
        r.run(a.rounds)
    except RuntimeError as e:
        print("[power-loss] FAIL: %s" % e, flush=True)
        if r.twin:
            r.twin.kill()
        print(json.dumps(r.stats), flush=True)
        return 1
    finally:
        if not a.dir:
            shutil.rmtree(kv, ignore_errors=True)
    s = r.stats
    print("[power-loss] PASS: %d rounds (%d SIGKILL, %d power cycles), %d writes sent, %d "
          "acknowledged; unacknowledged records found new %d, old %d; wall time %.1f s" %
          (s["rounds"], s["kills"], s["power_cycles"], s["writes_sent"], s["writes_acked"],
           s["records_new"], s["records_old"], time.monotonic() - t0), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
