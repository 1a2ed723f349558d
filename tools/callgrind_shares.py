#!/usr/bin/env python3
"""Self instructions of a callgrind profile by where they run: the firmware module, the platform
stand-ins and simulated machine, the runner, the safety monitor and the C and C++ libraries.
   tools/callgrind_shares.py CALLGRIND_OUT
Reads the profile's own format (every cost line counted once, calls' inclusive costs skipped)."""
import re
import sys


def shares(path):
    names = {"ob": {}, "fl": {}, "fn": {}}
    ob = fl = fi = ""
    skip_next = False
    total = 0
    by = {"firmware": 0, "host": 0, "runner": 0, "monitor": 0, "libraries": 0}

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
                if skip_next:
                    skip_next = False
                    continue
                parts = line.split()
                if len(parts) < 2:
                    continue
                n = int(parts[1])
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
            elif key in ("cob",):
                name("ob", rest)
            elif key in ("cfi", "cfl"):
                name("fl", rest)
            elif key == "cfn":
                name("fn", rest)
            elif key == "calls":
                skip_next = True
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
        "monitor %.1f %%, libraries %.1f %%"
        % (total / 1e6, pct["firmware"], pct["host"], pct["runner"], pct["monitor"],
           pct["libraries"]))


if __name__ == "__main__":
    main()
