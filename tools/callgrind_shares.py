#!/usr/bin/env python3
"""Self instructions of a callgrind profile by where they run: the firmware module, the platform
stand-ins and simulated machine, the runner, the safety monitor and the C and C++ libraries; and
the safety monitor's whole cost: the functions of twin/safety/monitor.cpp with what they call
(library code inlined into them, the firmware's accessors, the C++ library).
   tools/callgrind_shares.py CALLGRIND_OUT
Reads the profile's own format (every cost line counted once, calls' inclusive costs skipped,
except a monitor function's calls out of the monitor, which its whole cost takes)."""
import re
import sys


def shares(path):
    names = {"ob": {}, "fl": {}, "fn": {}}
    ob = fl = fi = ""
    skip_next = False
    total = 0
    by = {"firmware": 0, "host": 0, "runner": 0, "monitor": 0, "libraries": 0, "monitor_all": 0}
    # The function whose costs follow is the monitor's (its file when it was named), and the
    # file of the function the next call goes to.
    in_monitor = False
    callee_file = None
    count_call = False

    def monitor_file(path):
        return "/twin/safety/monitor." in path

    def name(kind, rest):
        m = re.match(r"\((\d+)\)(?: (.*))?$", rest)
        if not m:
            return rest
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1), "")

    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                parts = line.split()
                if skip_next:
                    skip_next = False
                    if count_call and len(parts) >= 2:
                        by["monitor_all"] += int(parts[1])
                    continue
                if len(parts) < 2:
                    continue
                n = int(parts[1])
                if in_monitor:
                    by["monitor_all"] += n
                total += n
                obj = ob.rsplit("/", 1)[-1]
                src = fi or fl
                if obj.startswith("libqelo_fw"):
                    by["firmware"] += n
                elif obj.startswith("libqelo_host"):
                    by["host"] += n
                elif obj == "qelo-sim":
                    by["monitor" if "/twin/safety/" in src else "runner"] += n
                else:
                    by["libraries"] += n
                continue
            key, _, rest = line.partition("=")
            if key == "ob":
                ob = name("ob", rest)
            elif key == "fl":
                fl = name("fl", rest)
                fi = ""
            elif key in ("fi", "fe"):
                fi = name("fl", rest)
            elif key == "fn":
                name("fn", rest)
                fi = ""
                in_monitor = monitor_file(fl)
            elif key in ("cob",):
                name("ob", rest)
            elif key in ("cfi", "cfl"):
                callee_file = name("fl", rest)
            elif key == "cfn":
                name("fn", rest)
            elif key == "calls":
                skip_next = True
                callee = callee_file if callee_file is not None else (fi or fl)
                count_call = in_monitor and not monitor_file(callee)
                callee_file = None
    return total, by


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: callgrind_shares.py CALLGRIND_OUT")
    total, by = shares(sys.argv[1])
    if total == 0:
        sys.exit("callgrind_shares: no costs in " + sys.argv[1])
    pct = {k: 100.0 * v / total for k, v in by.items()}
    print(
        "%.0f M instructions: firmware %.1f %%, stand-ins and machine %.1f %%, runner %.1f %%, "
        "monitor %.1f %%, libraries %.1f %%; the monitor with what it calls %.1f %%"
        % (total / 1e6, pct["firmware"], pct["host"], pct["runner"], pct["monitor"],
           pct["libraries"], pct["monitor_all"]))


if __name__ == "__main__":
    main()
