#!/usr/bin/env python3
"""The twin's rooms: every #include "twin/<folder>/..." in twin/ goes to a folder the twin's
folders table of docs/architecture.md lets that folder include (or to the folder itself).

  twin_rooms.py [REPO]       checks the repository (default: the one holding this file)
  twin_rooms.py --self-test  checks that a wrong include, a folder missing from the table and a
                             table naming an unknown folder are each found
"""
import os
import re
import sys
import tempfile

TABLE_HEADING = "### The twin's folders"
ROW = re.compile(r"^\|\s*\[twin/([a-z_]+)/\]\([^)]*\)\s*\|.*\|\s*([^|]*?)\s*\|\s*$")
ALLOWED = re.compile(r"`([a-z_]+)/`")
INCLUDE = re.compile(r'^\s*#\s*include\s+"twin/([a-z_]+)/')


def read_table(doc_path):
    """Folder -> the set of twin folders it may include, from the architecture page's table."""
    with open(doc_path, encoding="utf-8") as f:
        text = f.read()
    at = text.find(TABLE_HEADING)
    if at < 0:
        raise SystemExit("%s: no section '%s'" % (doc_path, TABLE_HEADING))
    table = {}
    for line in text[at:].splitlines()[1:]:
        if line.startswith("#"):
            break  # the next section
        m = ROW.match(line)
        if m:
            table[m.group(1)] = set(ALLOWED.findall(m.group(2)))
    if not table:
        raise SystemExit("%s: the section '%s' has no table of twin/ folders" %
                         (doc_path, TABLE_HEADING))
    return table


def problems(repo):
    """Every breach of the table in repo's twin/, one sentence each."""
    table = read_table(os.path.join(repo, "docs", "architecture.md"))
    twin = os.path.join(repo, "twin")
    found = []
    folders = sorted(d for d in os.listdir(twin) if os.path.isdir(os.path.join(twin, d)))
    for folder in sorted(set(table) - set(folders)):
        found.append("docs/architecture.md names twin/%s/, which does not exist" % folder)
    for folder in folders:
        sources = sorted(n for n in os.listdir(os.path.join(twin, folder))
                         if n.endswith((".h", ".cpp")))
        if sources and folder not in table:
            found.append("twin/%s/ holds code but has no row in docs/architecture.md" % folder)
            continue
        allowed = table.get(folder, set()) | {folder}
        for name in sources:
            path = os.path.join(twin, folder, name)
            with open(path, encoding="utf-8") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) not in allowed:
                        found.append("twin/%s/%s:%d includes twin/%s/, which its row does not "
                                     "allow" % (folder, name, n, m.group(1)))
    return found


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def self_test():
    """A small repository per fault; each must give exactly the problem it was made with."""
    doc = ("# A\n\n" + TABLE_HEADING + "\n\n| Folder | What | May include of the twin |\n"
           "|---|---|---|\n| [twin/low/](../twin/low) | low | nothing |\n"
           "| [twin/high/](../twin/high) | high | `low/` |\n\n## Next\n")
    good = {"docs/architecture.md": doc, "twin/low/a.h": '#include "twin/low/b.h"\n',
            "twin/high/c.cpp": '#include "twin/high/c.h"\n#include "twin/low/a.h"\n'}
    cases = [
        ("as the table says", {}, []),
        ("a lower room including a higher one", {"twin/low/b.cpp": '\n  #include "twin/high/c.h"\n'},
         ["twin/low/b.cpp:2 includes twin/high/"]),
        ("a folder without a row", {"twin/extra/d.h": "// nothing\n"},
         ["twin/extra/ holds code but has no row"]),
        ("a row without a folder", {"docs/architecture.md": doc.replace(
            "\n\n## Next", "\n| [twin/gone/](../twin/gone) | gone | nothing |\n\n## Next")},
         ["names twin/gone/, which does not exist"]),
        ("a row read past its section", {"docs/architecture.md": doc.replace(
            "## Next\n", "## Next\n| [twin/high/](../twin/high) | again | nothing |\n")}, []),
    ]
    failed = 0
    for what, change, expected in cases:
        with tempfile.TemporaryDirectory(prefix="qelo-rooms-") as repo:
            for path, text in {**good, **change}.items():
                write(os.path.join(repo, path), text)
            got = problems(repo)
        ok = len(got) == len(expected) and all(e in g for e, g in zip(expected, got))
        if not ok:
            failed += 1
            print("self-test '%s': expected %s, got %s" % (what, expected, got))
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    repo = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "..")
    found = problems(os.path.abspath(repo))
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
