#!/usr/bin/env python3
"""Power-loss rounds against the twin: settings are written over the serial port and HTTP, the
controller dies at a random moment (SIGKILL of the twin, or a power cycle through the control
endpoint), and after the restart every stored record must be whole and hold its old or its new
value, and the controller must load the store (standard library only).

  power_loss.py SIM ROUNDS [--seed N] [--dir DIR]
"""
import argparse
import json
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
KEYS = {"SystemID": TEXT, "PID_I_MULTIPLIER": DOUBLE, "MAX_HEATER_TEMP_C": DOUBLE,
        "PIDdt_SETPOINT": INT32, "PurgeSpeed_SETPOINT": DOUBLE, "FlushSpeed_SETPOINT": DOUBLE,
        "GUI_Printbar": INT32, "PUMP_FLOWRATE": DOUBLE, "TrayExtend_SETPOINT": INT32,
        "LiftDown_SETPOINT": INT32, "IP4_SETUP": INT32}
for n in range(1, 5):
    KEYS.update({"Pressure%d_SETPOINT" % n: DOUBLE, "Flow%d_SETPOINT" % n: DOUBLE,
                 "FluidTemperature%d_SETPOINT" % n: DOUBLE, "P%d_SETPOINT" % n: DOUBLE,
                 "PID_TRIM_HI%d_SETPOINT" % n: DOUBLE, "StationID%d" % n: TEXT})
SIZES = {DOUBLE: 8, INT32: 4, TEXT: 20}


def new_value(rng, key, kind, round_no):
    if kind == TEXT:
        return "r%d-%d" % (round_no, rng.randrange(1000))
    if kind == INT32:
        if key == "PIDdt_SETPOINT":
            return rng.randrange(50, 1000)
        if key == "IP4_SETUP":
            return rng.randrange(2, 250)
        if key == "GUI_Printbar":
            return rng.randrange(0, 5)
        return rng.randrange(1000, 30000)
    if key.startswith("PID_TRIM"):
        return float(rng.randrange(1, 30))  # reports show the trim window rounded
    return rng.randrange(0, 400) / 4.0  # exact in binary and in the reply text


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
    def __init__(self, sim, kv_dir, seed):
        self.sim, self.kv, self.rng = sim, kv_dir, random.Random(seed)
        self.allowed = {k: {None} for k in KEYS}  # values each record may hold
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
        for key, kind in KEYS.items():
            value = read_record(self.kv, key, kind)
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

    def write_and_cut(self, round_no):
        keys = self.rng.sample(sorted(KEYS), self.rng.randrange(1, 12))
        self.pending = {}
        serial, web = [], []
        for i, key in enumerate(keys):
            value = new_value(self.rng, key, KEYS[key], round_no)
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
        self.stats["writes_sent"] += len(keys)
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
    a = ap.parse_args()
    kv = a.dir or tempfile.mkdtemp(prefix="qelo-power-loss-")
    os.makedirs(kv, exist_ok=True)
    t0 = time.monotonic()
    r = Rounds(a.sim, kv, a.seed)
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
