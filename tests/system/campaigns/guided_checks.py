#!/usr/bin/env python3
"""The guided campaign search end to end, short (a few controller minutes, seconds of CPU):

- tools/campaign.sh with QELO_GUIDED=1 plays random campaigns, then campaigns drawn from its
  corpus (each naming the campaign it came from), within the budget of COUNT x HOURS;
- the same seed set gives the same campaigns and results with one job or three (rounds take
  their results in number order, whatever ends first);
- every result line carries margins, and the summary gives the lowest margin of each property
  with the seed that reached it.

    guided_checks.py QELO_SIM
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402

SIM = sys.argv[1]
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
work = tempfile.mkdtemp(prefix="qelo-guided-checks-")
check = checks.Checks()
failures = check.failures


def guided(jobs, tag):
    env = dict(os.environ, QELO_SIM=SIM, QELO_GUIDED="1", QELO_JOBS=str(jobs),
               QELO_GUIDED_SEEDS="2", QELO_FIRST_SEED="40", QELO_SHRINK="0",
               QELO_CAMPAIGN_DIR=os.path.join(work, tag))
    p = subprocess.run(["bash", os.path.join(TOP, "tools", "campaign.sh"), "4", "0.05"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    return p.returncode, p.stdout


try:
    rc1, one = guided(1, "one")
    rc3, three = guided(3, "three")
    lines = [l for l in one.splitlines() if l.startswith("campaign ")]
    check(rc1 == 0 and rc3 == 0, "both searches end with 0 (the firmware as it is holds)")
    check([l for l in three.splitlines() if l.startswith("campaign ")] == lines,
          "one job and three play the same campaigns with the same results")
    drawn = [l for l in lines if " parent=-" not in l]
    check(len(lines) - len(drawn) >= 2 and len(drawn) >= 2,
          "two random campaigns, then campaigns drawn from the corpus (%d)" % len(drawn))
    check(all(re.search(r" parent=\d+ ops=[a-z-]+:", l) for l in drawn),
          "a drawn campaign names its parent and the property it aims at")
    hours = sum(float(re.search(r"hours=([0-9.]+)", l).group(1)) for l in lines)
    check(0.2 <= hours < 0.2 + 8 * 0.05 + 1e-6,
          "the budget of 4 x 0.05 h is spent, overshooting by at most a round (%.3f h)" % hours)
    check(all(" m.element-temperature=" in l for l in lines), "every result line has margins")
    summary = one[one.find("lowest margins"):]
    check(re.search(r"\n  element-temperature +[0-9.]+  seed \d+", summary) is not None,
          "the summary gives the lowest margin of a property with its seed")
    check(os.path.isdir(os.path.join(work, "one", "corpus")) and
          any(f.startswith("element-temperature-") for f in os.listdir(
              os.path.join(work, "one", "corpus"))), "the corpus is written out")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
