#!/usr/bin/env python3
"""Shrinks a scenario that breaks a safety property into the smallest one that still breaks it.

    tools/shrink_scenario.py SIM SCENARIO OUT [--property NAME] [--machine FILE] [--max-trials N]

SIM is qelo-sim, SCENARIO a scenario file in the block form --record and --campaign write (one
event per "  - at:" block). Every trial plays a candidate with --stop-on-violation on a fresh
settings store; a candidate counts as failing when the first violation is of the same property
(the first one of SCENARIO unless --property names one). Delta debugging: events are dropped in
halves, quarters, ... down to single events, then the times are pulled in (each gap halved while
it still fails), and the end is set one second after the violation. OUT gets the result with a
comment on where it came from. Exit 0 with OUT written, 1 when SCENARIO does not fail, 2 on bad
arguments. Standard library only.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

VIOLATION = re.compile(r"^\[safety\] VIOLATION (\S+) at ([0-9.]+) s", re.M)
AT = re.compile(r"^  - at: *([0-9.]+)\s*(ms|s|min|h)?\s*$")
UNIT_MS = {None: 1, "ms": 1, "s": 1000, "min": 60000, "h": 3600000}


def parse(text):
    """Header lines, events as (ms, body lines after the at: line), lines after the events."""
    lines = text.splitlines()
    head, events, tail = [], [], []
    i = 0
    while i < len(lines) and lines[i].rstrip() != "events:":
        head.append(lines[i])
        i += 1
    if i == len(lines):
        raise ValueError("no 'events:' list")
    i += 1
    while i < len(lines):
        m = AT.match(lines[i])
        if not m:
            if lines[i].startswith("  ") or not lines[i].strip():
                raise ValueError("line %d: events must start with '  - at: TIME'" % (i + 1))
            break
        ms = round(float(m.group(1)) * UNIT_MS[m.group(2)])
        body = []
        i += 1
        while i < len(lines) and lines[i].startswith("    "):
            body.append(lines[i])
            i += 1
        events.append((ms, body))
    tail = [l for l in lines[i:] if not l.startswith("end:")]
    return [l for l in head if not l.startswith("end:")], events, tail


def render(head, events, tail, end_ms, note):
    out = ["# " + n for n in note] + head + ["events:"]
    for ms, body in events:
        out.append("  - at: %d.%03ds" % (ms // 1000, ms % 1000))
        out.extend(body)
    out.extend(tail)
    out.append("end: %d.%03ds" % (end_ms // 1000, end_ms % 1000))
    return "\n".join(out) + "\n"


class Trials:
    def __init__(self, sim, machine, work, max_trials):
        self.sim, self.machine, self.work, self.max = sim, machine, work, max_trials
        self.count = 0

    def run(self, text):
        """(property, ms) of the first violation, or None."""
        self.count += 1
        path = os.path.join(self.work, "trial.yaml")
        kv = os.path.join(self.work, "kv")
        shutil.rmtree(kv, ignore_errors=True)
        with open(path, "w") as f:
            f.write(text)
        cmd = [self.sim, "--scenario", path, "--stop-on-violation", "--serial", "none",
               "--http", "127.0.0.1:0", "--kv-dir", kv, "--no-progress"]
        if self.machine:
            cmd += ["--machine", self.machine]
        p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                           errors="replace")
        m = VIOLATION.search(p.stderr)
        return (m.group(1), round(float(m.group(2)) * 1000)) if m else None

    def left(self):
        return self.count < self.max


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("sim")
    ap.add_argument("scenario")
    ap.add_argument("out")
    ap.add_argument("--property")
    ap.add_argument("--machine")
    ap.add_argument("--max-trials", type=int, default=400)
    a = ap.parse_args()
    try:
        head, events, tail = parse(open(a.scenario).read())
    except (OSError, ValueError) as e:
        print("shrink: %s: %s" % (a.scenario, e), file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="qelo-shrink-")
    try:
        t = Trials(a.sim, a.machine, work, a.max_trials)
        first = t.run(render(head, events, tail, events[-1][0] + 3600000 if events else 1000, []))
        if not first or (a.property and first[0] != a.property):
            print("shrink: %s does not break %s" % (a.scenario, a.property or "any property"),
                  file=sys.stderr)
            return 1
        prop, at = first
        state = {"at": at}

        def fails(evs, end):
            r = t.run(render(head, evs, tail, end, []))
            if r and r[0] == prop:
                state["at"] = r[1]
                return True
            return False

        # Nothing after the violation matters.
        events = [e for e in events if e[0] <= at]
        # Drop events: halves, then quarters, ... (ddmin's complement step).
        n = 2
        while len(events) >= 1 and t.left():
            size = max(1, (len(events) + n - 1) // n)
            removed = False
            for start in range(0, len(events), size):
                if not t.left():
                    break
                trial = events[:start] + events[start + size:]
                if fails(trial, state["at"] + 1000):
                    events = [e for e in trial if e[0] <= state["at"]]
                    removed = True
                    break
            if removed:
                n = max(2, n - 1)
            elif size == 1:
                break
            else:
                n = min(len(events), n * 2)
        # Pull times in: halve each gap (and everything after it) while it still fails.
        changed = True
        while changed and t.left():
            changed = False
            for k in range(len(events)):
                prev = events[k - 1][0] if k else 0
                gap = events[k][0] - prev
                if gap < 20 or not t.left():
                    continue
                shift = gap // 2
                trial = events[:k] + [(ms - shift, b) for ms, b in events[k:]]
                if fails(trial, state["at"] + 1000):
                    events = trial
                    changed = True
        end = state["at"] + 1000
        note = ["Shrunk by tools/shrink_scenario.py from %s: it breaks %s at %.3f s." %
                (os.path.basename(a.scenario), prop, state["at"] / 1000.0),
                "%d events left after %d trials." % (len(events), t.count)]
        with open(a.out, "w") as f:
            f.write(render(head, events, tail, end, note))
        print("shrink: %s breaks %s at %.3f s with %d events (%d trials): %s" %
              (a.scenario, prop, state["at"] / 1000.0, len(events), t.count, a.out))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
