#!/usr/bin/env python3
"""The firmware's rooms in their order: every quoted include of a firmware file names its own
folder or a folder of a lower room, never one of its own room's others or of a room above.

    firmware_rooms.py ROOT ROOM...

ROOM is a folder, or several folders of one room joined by commas, from the lowest room up
(config io core comms,motion,process protocol app). Prints each include that runs upward or
sideways as FILE:LINE and exits 1; exits 2 on bad arguments.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1]
    rank = {}
    for level, room in enumerate(argv[2:]):
        for folder in room.split(","):
            if not folder or folder in rank:
                print("firmware_rooms.py: empty or repeated folder in %r" % room, file=sys.stderr)
                return 2
            rank[folder] = level
    rooms = argv[2:]
    faults = []
    files = 0
    for folder in sorted(rank, key=lambda f: (rank[f], f)):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            print("firmware_rooms.py: no folder %s" % top, file=sys.stderr)
            return 2
        for here, _, names in sorted(os.walk(top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                files += 1
                path = os.path.join(here, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1).split("/", 1)[0]
                        if target not in rank or target == folder:
                            continue
                        if rank[target] < rank[folder]:
                            continue
                        below = [r for r in rooms[: rank[folder]]]
                        allowed = ", ".join(r.replace(",", "/, ") + "/" for r in reversed(below))
                        faults.append("%s:%d: includes \"%s\": %s/ may include only %s" %
                                      (rel, number, m.group(1), folder, allowed or "itself"))
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("firmware rooms: %d files, every include runs to its own folder or a lower room" % files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
