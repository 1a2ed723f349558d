#!/usr/bin/env python3
"""Shrinks a scenario that breaks a safety property into the smallest one that still breaks it.

    tools/shrink_scenario.py SIM SCENARIO OUT [--property NAME] [--machine FILE] [--max-trials N]

SIM is qelo-sim, SCENARIO a scenario file in either YAML form: the block form --record and
--campaign write (one event per "  - at:" block) or the flow form (an event as {at: ..., ...}, or
the whole list in brackets). Events are taken as YAML nodes and written back in the block form
with every value in the style it had, so quoted texts stay texts and on/off stay words. Every
trial plays a candidate with --stop-on-violation on a fresh settings store; a candidate counts as
failing when the first violation is of the same property (the first one of SCENARIO unless
--property names one). Delta debugging: events are dropped in halves, quarters, ... down to
single events, then the times are pulled in (each gap halved while it still fails), and the end
is set one second after the violation. OUT gets the result with a comment on where it came from.
Exit 0 with OUT written, 1 when SCENARIO does not fail, 2 on bad arguments. Needs PyYAML (Debian
python3-yaml).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import yaml

VIOLATION = re.compile(r"^\[safety\] VIOLATION (\S+) at ([0-9.]+) s", re.M)
TIME = re.compile(r"^([0-9]+(?:\.[0-9]*)?)\s*(ms|s|min|h)?$")
UNIT_MS = {None: 1, "ms": 1, "s": 1000, "min": 60000, "h": 3600000}
STR = "tag:yaml.org,2002:str"


def scalar(node):
    return node.value if isinstance(node, yaml.ScalarNode) else None


def parse(text):
    """Top-level entries other than events and end (as node pairs), and the events as
    (ms, [(key node, value node), ...] without the at: entry)."""
    try:
        root = yaml.compose(text)
    except yaml.YAMLError as e:
        raise ValueError(str(e).replace("\n", " "))
    if not isinstance(root, yaml.MappingNode):
        raise ValueError("a scenario is a mapping with an 'events' list")
    head, events, found = [], [], False
    for k, v in root.value:
        name = scalar(k)
        if name == "end":
            continue
        if name != "events":
            head.append((k, v))
            continue
        found = True
        if not isinstance(v, yaml.SequenceNode):
            raise ValueError("line %d: 'events' is a list" % (v.start_mark.line + 1))
        for e in v.value:
            line = e.start_mark.line + 1
            if not isinstance(e, yaml.MappingNode):
                raise ValueError("line %d: an event is a mapping with 'at'" % line)
            at = [val for key, val in e.value if scalar(key) == "at"]
            m = TIME.match(scalar(at[0]) or "") if at else None
            if not m:
                raise ValueError("line %d: an event needs 'at: TIME'" % line)
            ms = round(float(m.group(1)) * UNIT_MS[m.group(2)])
            events.append((ms, [(key, val) for key, val in e.value if scalar(key) != "at"]))
    if not found:
        raise ValueError("no 'events:' list")
    return head, events


class BlockDumper(yaml.SafeDumper):
    """Indents a list under its key, as --record writes: "events:" then "  - at: ..."."""

    def increase_indent(self, flow=False, indentless=False):
        return super().increase_indent(flow, False)


def plain(text):
    return yaml.ScalarNode(STR, text, style=None)


def time_text(ms):
    return "%d.%03ds" % (ms // 1000, ms % 1000)


def render(head, events, end_ms, note):
    items = []
    for ms, body in events:
        items.append(yaml.MappingNode("tag:yaml.org,2002:map", [(plain("at"), plain(time_text(ms)))]
                                      + list(body), flow_style=False))
    doc = yaml.MappingNode("tag:yaml.org,2002:map", list(head) + [
        (plain("events"), yaml.SequenceNode("tag:yaml.org,2002:seq", items, flow_style=False)),
        (plain("end"), plain(time_text(end_ms)))], flow_style=False)
    text = yaml.serialize(doc, Dumper=BlockDumper, width=1 << 20, allow_unicode=True)
    return "".join("# " + n + "\n" for n in note) + text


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
        head, events = parse(open(a.scenario).read())
    except (OSError, ValueError) as e:
        print("shrink: %s: %s" % (a.scenario, e), file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="qelo-shrink-")
    try:
        t = Trials(a.sim, a.machine, work, a.max_trials)
        first = t.run(render(head, events, events[-1][0] + 3600000 if events else 1000, []))
        if not first or (a.property and first[0] != a.property):
            print("shrink: %s does not break %s" % (a.scenario, a.property or "any property"),
                  file=sys.stderr)
            return 1
        prop, at = first
        state = {"at": at}

        def fails(evs, end):
            r = t.run(render(head, evs, end, []))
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
            f.write(render(head, events, end, note))
        print("shrink: %s breaks %s at %.3f s with %d events (%d trials): %s" %
              (a.scenario, prop, state["at"] / 1000.0, len(events), t.count, a.out))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
