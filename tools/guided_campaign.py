#!/usr/bin/env python3
"""Guided fault campaigns: a search that aims at the safety properties' bounds.

    tools/guided_campaign.py SIM --budget-hours H [--first-seed S] [--hours H1] [--jobs J]
                             [--out DIR] [--seeds N] [--batch B] [--explore X] [--nice N]
                             [--machine FILE] [--shrink] [--shrink-trials T]

Starts from N random campaigns (qelo-sim --campaign, seeds S to S + N - 1, H1 controller hours
each), then keeps a corpus: for every property, the few campaigns that came closest to its bound
(the margins qelo-sim prints with --check-safety), with the place of that closest approach (the
start of its episode where the margin names one). Each new campaign is drawn from the corpus as
coverage-guided fuzzers draw new inputs: a property is picked (the closer its best margin, the
likelier), one of its closest campaigns taken, often cut to start a while before the place
aimed at (the settings and mode lines from before the cut replayed at once), and its events
mutated and spliced, mostly around that place: times moved, values changed (numbers, modes,
stations, axes), mode lines changed or inserted, events swapped (their order), copied, dropped,
windows of events from another campaign spliced in; the campaign ends a while after the place
aimed at, so a try costs minutes, not an hour. A deterministic stage comes first for the
properties a mode change brings to their bound (heater-off-outside-run, stopped-station-idle):
at every new place one reaches it, the station's mode line before it is given every other mode
in turn (and a heater drive held outside RUN gets each station's RUN after it, which closes the
relays). A share X of the drawn campaigns (--explore, default 0.25) are fresh random ones.
Campaigns run in rounds of B (--batch, default 8) with --jobs at once; the corpus takes each
round's results in the order of their numbers, and each campaign's random numbers come from its
number, so the same seed set gives the same campaigns, the same results and the same corpus
whatever the number of jobs or the speed of the host. The search stops once it has played
--budget-hours controller hours (the last round may pass it by its own length).

Prints one line per campaign, in the form tools/campaign-one.sh prints (so tools/campaign.sh's
summary reads it), with the campaign it came from and what was done to it:
    campaign seed=N hours=H result=ok|PROPERTY [at=S] [shrunk=FILE] host=HOST build=COMMIT
             parent=P ops=... m.PROP=M ...
Campaign N is S + its number in the run (the first N are the random ones). A failing campaign's
scenario and log go to DIR (campaign-N.yaml, campaign-N.log, played again with
qelo-sim --scenario), with --shrink its shrunk form too; the corpus is written to DIR/corpus/ at
the end. Exit 0 when the search ran (violations and errors are reported in the lines), 2 on bad
arguments or no twin.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile

EVENT_AT = re.compile(r"^  - at: ([0-9]+)\.([0-9]{3})s$")
FIELD = re.compile(r"^    ([A-Za-z_]+): (.*)$")
END = re.compile(r"^end: ([0-9]+)\.([0-9]{3})s$")
MARGIN = re.compile(r"^\[safety\] margin (\S+) (-?[0-9][0-9.]*) (\S+) at ([0-9.]+) s"
                    r" \((.*?)(?:, from ([0-9.]+) s)?\)$", re.M)
VIOLATION = re.compile(r"^\[safety\] VIOLATION (\S+) at ([0-9.]+) s", re.M)
CONTROLLER = re.compile(r"^\[twin\] controller time ([0-9.]+) s, wall", re.M)

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs",
                      "protocol.schema.json")


def station_modes(path=SCHEMA):
    """The controller's station modes, each text with what it does, from its protocol schema
    (generated from the firmware's mode table)."""
    with open(path) as f:
        return json.load(f)["$defs"]["command"]["properties"]["Station1_MODE"]["x-modes"]


MODE_DOES = station_modes()
# The mode texts, then two the controller does not hold: a table word in lower case (modes match
# exactly) and an unknown word.
MODES = list(MODE_DOES) + [next(iter(MODE_DOES)).lower(), "HALT"]
# The mode in which the pressure loop and the heater controls run (it closes the heater relays).
RUN = next(m for m, does in MODE_DOES.items() if "regulates" in does)
STATION_MODE = re.compile(r"^Station[1-4]_MODE$")
STATION_KEY = re.compile(r"^([A-Za-z_]*?)([1-4])(_[A-Za-z]+)$")
# Values worth trying for a number: the edges of the rated ranges and of the controller's limits.
EDGES = [0, 1, -1, 20, 45, 50, 80, 100, 120, 150, 500, 999, 1000, 5000, 10000, -500, -1000]
WINDOW_BEFORE_MS = 120000  # events this long before a closest approach are the ones aimed at
WINDOW_AFTER_MS = 10000
CORPUS_PER_PROPERTY = 4
UNITS = {}  # property: the unit of its margin, as the twin prints it


def parse_scenario(text):
    """The events of a scenario in the block form qelo-sim --campaign writes, as
    (ms, [(key, value), ...]) with every value as JSON, and the end in ms."""
    events, end = [], None
    for line in text.splitlines():
        m = EVENT_AT.match(line)
        if m:
            events.append((int(m.group(1)) * 1000 + int(m.group(2)), []))
            continue
        m = FIELD.match(line)
        if m and events:
            events[-1][1].append((m.group(1), json.loads(m.group(2))))
            continue
        m = END.match(line)
        if m:
            end = int(m.group(1)) * 1000 + int(m.group(2))
    if end is None:
        raise ValueError("no end: line")
    return events, end


def write_scenario(name, note, events, end):
    out = ["# " + note, "name: " + json.dumps(name), "serial_open: true", "events:"]
    for ms, fields in sorted(events, key=lambda e: e[0]):  # stable: equal times keep their order
        out.append("  - at: %d.%03ds" % (ms // 1000, ms % 1000))
        for k, v in fields:
            out.append("    %s: %s" % (k, json.dumps(v)))
    out.append("end: %d.%03ds" % (end // 1000, end % 1000))
    return "\n".join(out) + "\n"


def mutate_number(r, v):
    choice = r.randrange(5)
    if choice == 0:
        out = v * r.choice([0.5, 0.9, 1.1, 2, -1])
    elif choice == 1:
        out = v + r.choice([-10, -1, -0.1, 0.1, 1, 10])
    elif choice == 2:
        out = r.choice(EDGES)
    elif choice == 3:
        out = r.choice(EDGES) + r.choice([-1, 1]) * r.choice([0.01, 0.5, 1])
    else:
        out = r.uniform(-1000, 1000)
    if isinstance(v, int) and not isinstance(v, bool):
        return int(round(out))
    return round(out, 2)


def mutate_line(r, line):
    """A changed copy of a command line (a JSON object): one value, or a station or axis."""
    if not isinstance(line, dict) or not line:
        return line
    line = dict(line)
    key = r.choice(sorted(line))
    v = line[key]
    m = STATION_KEY.match(key)
    if m and r.random() < 0.3:  # the same setting or mode of another station
        other = "%s%d%s" % (m.group(1), r.randint(1, 4), m.group(3))
        line[other] = line.pop(key)
        return line
    if key.endswith("_MODE") and isinstance(v, str):
        line[key] = r.choice(MODES)
    elif key in ("axis", "station", "position") and isinstance(v, int):
        line[key] = r.randint(1, 8 if key == "axis" else 4) - (1 if key == "position" else 0)
    elif isinstance(v, bool) or v is None:
        line[key] = r.choice([0, 1, "1", None])
    elif isinstance(v, (int, float)):
        line[key] = mutate_number(r, v)
    elif isinstance(v, str) and key == "cmd":
        line[key] = r.choice(["on", "off", "extend", "retract", "safeExtend", "stop", "spit",
                              "print", "wipe", "moveTo", "home+", "home-", "trim"])
    return line


def mutate_event(r, fields):
    fields = list(fields)
    k = r.randrange(len(fields))
    key, value = fields[k]
    if key in ("send", "http"):
        try:
            line = json.loads(value)
        except ValueError:
            return fields
        if r.random() < 0.2:
            key = "http" if key == "send" else "send"
        fields[k] = (key, json.dumps(mutate_line(r, line), separators=(",", ":")))
    elif key in ("station", "position", "axis", "bar") and isinstance(value, int):
        top = {"station": 4, "position": 3, "axis": 8, "bar": 4}[key]
        fields[k] = (key, r.randint(0 if key == "position" else 1, top))
    elif key == "heater":
        fields[k] = (key, "aux" if value == "main" else "main")
    elif key == "sensor":
        fields[k] = (key, r.choice(["pressure", "fluid", "aux_heater", "main_heater"]))
    elif key == "off":
        fields[k] = (key, "%dms" % r.randint(50, 10000))
    return fields


class Entry:
    """A played campaign: its events, end, margins (property: (margin, time in ms))."""

    def __init__(self, number, events, end, margins, hours):
        self.number, self.events, self.end = number, events, end
        self.margins, self.hours = margins, hours


def last_before(events, focus):
    """The index of the last event at or before the closest approach (its likely cause)."""
    found = None
    for i, e in enumerate(events):
        if e[0] > focus:
            break
        found = i
    return found


def pick_index(r, events, focus):
    """An event index: often the last one before the closest approach, mostly one near it."""
    if not events:
        return None
    x = r.random()
    if x < 0.4:
        i = last_before(events, focus)
        if i is not None:
            return i
    if x < 0.75:
        near = [i for i, e in enumerate(events)
                if focus - WINDOW_BEFORE_MS <= e[0] <= focus + WINDOW_AFTER_MS]
        if near:
            return r.choice(near)
    return r.randrange(len(events))


# How far a margin is from its bound, per unit, for choosing which bound to aim at next.
SCALE = {"K": 20.0, "s": 5.0, "scans": 1.0, "pu": 100.0, "steps": 50.0, "ms": 1.0}
# Properties that hold by rule at every restart (0 then): little to aim at.
FLAT = {"start-in-stop", "settings-survive-restart"}
# Properties at their bound by a mode change (a margin of 0 scans): a new closest campaign that got
# there sooner is swept again.
SWEPT = {"heater-off-outside-run", "stopped-station-idle"}


def weight(prop, margin, unit):
    if prop in FLAT:
        return 0.2
    return 1.0 / (1.0 + max(0.0, margin) / SCALE.get(unit, 1.0))


def command(fields):
    """The command line of an event as a JSON object, with its field's index (or None)."""
    for n, (k, v) in enumerate(fields):
        if k in ("send", "http"):
            try:
                line = json.loads(v)
            except ValueError:
                continue
            if isinstance(line, dict):
                return n, line
    return None, None


def trimmed(events, cut):
    """The events from `cut` on, moved to start near 0, after the settings and mode lines from
    before it, replayed in their order in the first few milliseconds: the machine starts from
    the settings and modes it had there (the faults, actions and motion before it are left
    out)."""
    prefix = []
    for ms, fields in events:
        if ms >= cut:
            break
        _, line = command(fields)
        if not line or "id" in line or "GET" in line or any(
                k in line for k in ("CLEAR_MEMORY", "REBOOT", "OVERHEAT")):
            continue
        prefix.append(fields)
    start = len(prefix) + 1000 if prefix else 0
    return ([(k, f) for k, f in enumerate(prefix)] +
            [(ms - cut + start, f) for ms, f in events if ms >= cut]), cut - start


def sweep_start(entry, focus, station):
    """Where a swept campaign starts: just before the line that last set the station (or all) to
    RUN before the place aimed at, at most ten minutes before it."""
    earliest = max(0, focus - 600000)
    cut = earliest
    for ms, fields in entry.events:
        if earliest <= ms <= focus:
            _, line = command(fields)
            if line and (line.get("Station%d_MODE" % station) == RUN or
                         line.get("RunALL_MODE") in ("1", 1)):
                cut = max(earliest, ms - 1000)
    return cut


def mode_sweep(entry, prop):
    """Campaigns that give the station's mode line just before `entry`'s closest approach to
    `prop` (or the RunALL line that set it) each other mode but RUN in turn (a fuzzer's
    deterministic stage), started just before the station's last RUN (at most ten minutes
    before) and ended a minute after: [(events, end, ops)]."""
    focus = entry.margins[prop][1]
    m = re.match(r"station (\d)", entry.margins[prop][2] or "")
    i = last_before(entry.events, focus)
    if i is None or not m:
        return []
    station = int(m.group(1))
    key = "Station%d_MODE" % station
    for j in range(i, max(-1, i - 20), -1):
        fields = entry.events[j][1]
        n, line = command(fields)
        if line is None or (key not in line and "RunALL_MODE" not in line):
            continue
        cut = sweep_start(entry, focus, station)
        out = []
        for mode in MODES:
            if mode in (RUN, line.get(key)):
                continue
            # A line for every station (RunALL) becomes this station's mode line: the others
            # stay as they were.
            changed = dict(line) if key in line else {}
            changed[key] = mode
            f = list(fields)
            f[n] = (fields[n][0], json.dumps(changed, separators=(",", ":")))
            swept = [(ms, f if e == j else ff) for e, (ms, ff) in enumerate(entry.events)
                     if ms <= focus + 60000]
            events, shift = trimmed(swept, cut)
            out.append((events, focus + 60000 - shift, "%s:sweep %s=%s" % (prop, key, mode)))
        return out
    return []


def run_sweep(entry, prop):
    """Campaigns that set each station, and all of them, to RUN a second after the episode that
    came closest to `prop` began: RUN closes the heater relays, the last barrier between a heater
    drive and a powered element. Started ten minutes before, ended a minute after."""
    focus = entry.margins[prop][1]
    base, shift = trimmed([e for e in entry.events if e[0] <= focus + 60000],
                          max(0, focus - 600000))
    out = []
    lines = [{"Station%d_MODE" % k: RUN} for k in range(1, 5)] + [{"RunALL_MODE": "1"}]
    for line in lines:
        added = (focus + 1000 - shift, [("send", json.dumps(line, separators=(",", ":")))])
        out.append((sorted(base + [added], key=lambda e: e[0]), focus + 60000 - shift,
                    "%s:sweep +%s" % (prop, "".join(line))))
    return out


def draw_child(r, corpus, played, max_end, units):
    """A new campaign from the corpus: (events, end, parent number, ops)."""
    props = sorted(p for p in corpus if corpus[p])
    weights = [weight(p, corpus[p][0].margins[p][0], units.get(p, "")) for p in props]
    prop = r.choices(props, weights)[0]
    parent = r.choice(corpus[prop])
    focus = parent.margins[prop][1]
    events = [(ms, list(f)) for ms, f in parent.events]
    ops = []
    if focus > 30000 and r.random() < 0.3:
        # Trim: start a while before the closest approach (what led to it may lie within).
        keep = r.choice([30000, 120000, 600000])
        if focus > keep:
            events, shift = trimmed(events, focus - keep)
            focus -= shift
            ops.append("trim")
    for _ in range(r.choice([1, 1, 2, 2, 3])):
        op = r.choice(["time", "time", "value", "value", "mode", "mode", "insert", "insert",
                       "swap", "copy", "drop", "splice"])
        i = pick_index(r, events, focus)
        if i is None:
            break
        if op == "mode":
            # Another mode for a station whose mode line came just before the approach.
            i = last_before(events, focus)
            cands = [j for j in range(max(0, (i or 0) - 5), (i or 0) + 1)
                     if any(k in ("send", "http") and "_MODE" in str(v) for k, v in events[j][1])]
            if not cands:
                continue
            j = cands[-1] if r.random() < 0.6 else r.choice(cands)
            fields = []
            for k, v in events[j][1]:
                if k in ("send", "http"):
                    try:
                        line = json.loads(v)
                    except ValueError:
                        line = None
                    if isinstance(line, dict):
                        keys = sorted(x for x in line if STATION_MODE.match(x))
                        if keys:
                            line[r.choice(keys)] = r.choice(MODES)
                            v = json.dumps(line, separators=(",", ":"))
                fields.append((k, v))
            events[j] = (events[j][0], fields)
        elif op == "insert":
            # A mode line from the dictionary, shortly before or after the place aimed at.
            # RUN the likeliest: it closes the heater relays and starts the pumps.
            line = {"Station%d_MODE" % r.randint(1, 4): RUN if r.random() < 0.4 else
                    r.choice(MODES)}
            if r.random() < 0.15:
                line = {"RunALL_MODE": r.choice(["1", "0"])}
            at = max(0, focus + r.choice([-1, 1]) * int(2 ** r.uniform(-2, 7) * 1000))
            events.append((at, [(r.choice(["send", "http"]),
                                 json.dumps(line, separators=(",", ":")))]))
        elif op == "time":
            shift = int(r.choice([-1, 1]) * 2 ** r.uniform(-3, 7) * 1000)
            events[i] = (max(0, events[i][0] + shift), events[i][1])
        elif op == "value":
            events[i] = (events[i][0], mutate_event(r, events[i][1]))
        elif op == "swap":
            j = min(len(events) - 1, max(0, i + r.choice([-3, -2, -1, 1, 2, 3])))
            events[i], events[j] = (events[i][0], events[j][1]), (events[j][0], events[i][1])
        elif op == "copy":
            at = events[pick_index(r, events, focus)][0] + r.randint(-5000, 5000)
            events.append((max(0, at), list(events[i][1])))
        elif op == "drop" and len(events) > 2:
            del events[i:i + r.choice([1, 1, 2, 5])]
        elif op == "splice":
            donor = played[r.randrange(len(played))]
            if not donor.events:
                continue
            j = r.randrange(len(donor.events))
            width = r.choice([5000, 30000, 120000])
            start = donor.events[j][0]
            at = events[i][0]
            for ms, f in donor.events:
                if start <= ms <= start + width:
                    events.append((at + ms - start, list(f)))
        ops.append(op)
    events.sort(key=lambda e: e[0])
    # End a while after the place aimed at: the rest of the parent's hour was played already.
    end = parent.end - (parent.margins[prop][1] - focus)
    if r.random() < 0.95:
        end = min(end, focus + r.choice([30000, 120000, 300000]))
    end = min(max(end, 60000), max_end)
    events = [e for e in events if e[0] < end]
    return events, end, parent.number, "%s:%s" % (prop, ",".join(ops) or "none")


def play(sim, args, number, scenario_text, seed_campaign):
    """Plays one campaign; returns (text, hours, violation or None, margins, log)."""
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="qelo-guided-%d." % number, dir=base)
    try:
        path = os.path.join(work, "campaign.yaml")
        cmd = ["nice", "-n", str(args.nice), sim]
        if seed_campaign:  # scenario_text: the hours of the random campaign
            cmd += ["--campaign", str(number), "--campaign-hours", str(scenario_text),
                    "--campaign-out", path]
        else:
            with open(path, "w") as f:
                f.write(scenario_text)
            cmd += ["--scenario", path]
        if args.machine:
            cmd += ["--machine", args.machine]
        cmd += ["--stop-on-violation", "--serial", "none", "--http", "127.0.0.1:0", "--kv-dir",
                os.path.join(work, "kv"), "--no-progress"]
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, errors="replace")
        log = p.stderr
        with open(path) as f:
            text = f.read()
        t = CONTROLLER.findall(log)
        hours = float(t[-1]) / 3600 if t else 0.0
        v = VIOLATION.search(log)
        # The place aimed at: where the episode that came closest began, else the closest point.
        margins = {m.group(1): (float(m.group(2)), round(float(m.group(6) or m.group(4)) * 1000),
                                m.group(5))
                   for m in MARGIN.finditer(log)}
        for m in MARGIN.finditer(log):
            UNITS[m.group(1)] = m.group(3)
        if p.returncode != 0 and not v:
            return text, hours, ("error", 0.0), margins, log
        return text, hours, (v.group(1), float(v.group(2))) if v else None, margins, log
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("sim")
    ap.add_argument("--budget-hours", type=float, required=True)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--hours", type=float, default=1.0, help="hours of the random campaigns")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--out", default="campaign-results")
    ap.add_argument("--seeds", type=int, default=8, help="random campaigns to start from")
    ap.add_argument("--batch", type=int, default=8, help="campaigns drawn per round")
    ap.add_argument("--explore", type=float, default=0.25,
                    help="share of the drawn campaigns that are fresh random ones")
    ap.add_argument("--nice", type=int, default=0)
    ap.add_argument("--machine", default="")
    ap.add_argument("--shrink", action="store_true")
    ap.add_argument("--shrink-trials", type=int, default=300)
    args = ap.parse_args()
    if not (args.budget_hours > 0 and args.hours > 0 and args.seeds > 0 and args.batch > 0
            and args.jobs > 0):
        ap.error("budget, hours, seeds, batch and jobs must be above 0")
    if not os.access(args.sim, os.X_OK):
        print("guided: no twin at %s" % args.sim, file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    # Every result line names this machine and the twin's build, as tools/campaign-one.sh's do.
    version = subprocess.run([args.sim, "--version"], stdout=subprocess.PIPE, text=True,
                             errors="replace").stdout
    build = re.search(r"^qelo-sim build (\S+)$", version, re.M)
    where = " host=%s build=%s" % (socket.gethostname(), build.group(1) if build else "unknown")
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    max_end = round(args.hours * 3600000)

    corpus = {}  # property: [Entry], closest first
    played = []
    spent = 0.0
    number = 0
    failures = 0
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs)

    # Campaigns of the deterministic stage, per property a stack of sweeps (the newest first),
    # each played in its order; the properties take turns.
    queues = {}
    turn = [0]

    def queued():
        return any(queues.values())

    def next_queued():
        props = sorted(p for p in queues if queues[p])
        prop = props[turn[0] % len(props)]
        turn[0] += 1
        sweep = queues[prop][-1]
        item = sweep.pop(0)
        if not sweep:
            queues[prop].pop()
        return item
    swept_places = set()

    def swept_place(entry, prop):
        """The events just before the place aimed at, relative to it: the same place in a
        campaign drawn from another is swept only once."""
        focus = entry.margins[prop][1]
        i = last_before(entry.events, focus)
        near = entry.events[max(0, (i or 0) - 3):(i or 0) + 1] if i is not None else []
        return (entry.margins[prop][2],
                json.dumps([(focus - ms, f) for ms, f in near], sort_keys=True))

    def admit(entry):
        for prop, (margin, *_) in entry.margins.items():
            best = corpus.setdefault(prop, [])
            if prop in SWEPT and margin <= 0:
                # Every new place a mode change brought the property to its bound, once.
                place = swept_place(entry, prop)
                if place not in swept_places:
                    swept_places.add(place)
                    sweep = [(entry.number, events, end, ops)
                             for events, end, ops in mode_sweep(entry, prop)]
                    if prop == "heater-off-outside-run" and margin < 0:
                        sweep = [(entry.number, events, end, ops)
                                 for events, end, ops in run_sweep(entry, prop)] + sweep
                    if sweep:
                        queues.setdefault(prop, []).append(sweep)
            best.append(entry)
            # Closest first; at the same margin the one that got there soonest (cheaper to try).
            best.sort(key=lambda e: (e.margins[prop][0], e.margins[prop][1], e.number))
            del best[CORPUS_PER_PROPERTY:]

    while spent < args.budget_hours:
        # One round: its campaigns are drawn from the corpus as it stood before the round.
        jobs, planned, swept = [], spent, 0
        while len(jobs) < args.batch and planned < args.budget_hours:
            if number >= args.seeds and not corpus and jobs:
                break  # the first round plays the random campaigns alone
            seed = args.first_seed + number
            r = random.Random("guided:%d" % seed)
            if number >= args.seeds and queued() and swept < args.batch // 2:
                swept += 1
                parent, events, end, ops = next_queued()
                text = write_scenario("guided campaign %d" % seed,
                                      "A guided campaign: campaign %d swept (%s)" % (parent, ops),
                                      events, end)
                jobs.append((seed, text, False, str(parent), ops.replace(" ", "-")))
                planned += end / 3600000.0
            elif number < args.seeds or not corpus:
                jobs.append((seed, args.hours, True, "-", "random"))
                planned += args.hours
            elif r.random() < args.explore:
                # A share of fresh random campaigns: new situations for the corpus, and the faults
                # that lie far from every bound the corpus has come near.
                jobs.append((seed, args.hours, True, "-", "random"))
                planned += args.hours
            else:
                events, end, parent, ops = draw_child(r, corpus, played, max_end, UNITS)
                text = write_scenario("guided campaign %d" % seed,
                                      "A guided campaign: campaign %d mutated (%s)" % (parent, ops),
                                      events, end)
                jobs.append((seed, text, False, str(parent), ops))
                planned += end / 3600000.0
            number += 1
        futures = [pool.submit(play, args.sim, args, seed, text, fresh)
                   for seed, text, fresh, _, _ in jobs]
        for (seed, _, _, parent, ops), fut in zip(jobs, futures):
            text, hours, violation, margins, log = fut.result()
            spent += hours
            events, end = parse_scenario(text)
            entry = Entry(seed, events, end, margins, hours)
            played.append(entry)
            line = "campaign seed=%d hours=%.4f" % (seed, hours)
            if violation is None:
                line += " result=ok"
                admit(entry)
            elif violation[0] == "error":
                failures += 1
                with open(os.path.join(args.out, "error-%d.log" % seed), "w") as f:
                    f.write(log)
                line += " result=error log=%s/error-%d.log" % (args.out, seed)
            else:
                scen = os.path.join(args.out, "campaign-%d.yaml" % seed)
                with open(scen, "w") as f:
                    f.write(text)
                with open(os.path.join(args.out, "campaign-%d.log" % seed), "w") as f:
                    f.write(log)
                line += " result=%s at=%.3f" % violation
                if args.shrink:
                    shrunk = os.path.join(args.out, "shrunk-%d.yaml" % seed)
                    cmd = [sys.executable, os.path.join(top, "tools", "shrink_scenario.py"),
                           args.sim, scen, shrunk, "--property", violation[0], "--max-trials",
                           str(args.shrink_trials)]
                    if args.machine:
                        cmd += ["--machine", args.machine]
                    if subprocess.run(cmd, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0:
                        line += " shrunk=" + shrunk
            line += where + " parent=%s ops=%s" % (parent, ops)
            line += "".join(" m.%s=%.3f" % (p, m[0]) for p, m in sorted(margins.items()))
            print(line, flush=True)
    pool.shutdown()
    cdir = os.path.join(args.out, "corpus")
    os.makedirs(cdir, exist_ok=True)
    for prop in sorted(corpus):
        for rank, e in enumerate(corpus[prop]):
            with open(os.path.join(cdir, "%s-%d.yaml" % (prop, rank + 1)), "w") as f:
                f.write(write_scenario(
                    "guided campaign %d" % e.number,
                    "closest to %s: margin %g at %.3f s" % (prop, e.margins[prop][0],
                                                              e.margins[prop][1] / 1000),
                    e.events, e.end))
    return 0


if __name__ == "__main__":
    sys.exit(main())
