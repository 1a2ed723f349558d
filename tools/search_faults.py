#!/usr/bin/env python3
"""Guided against random campaigns on firmware faults put in by hand.

    tools/search_faults.py [--budget-hours H] [--hours H1] [--first-seed S] [--sets N]
                           [--jobs J] [--sim QELO_SIM] [--work DIR] [--faults NAME,...]
                           [--no-clean]

For each fault in tools/faults/*.patch (and for the firmware as it is, "none"): copies the
repository's tracked files as they are in the worktree to WORK/NAME, applies the patch there,
builds the firmware module in that copy, and plays it in the twin built here (--sim, default
build/qelo-sim, with --firmware naming the copy's module), spending the same budget of controller
hours (H, default 40) on random campaigns of H1 hours (tools/campaign.sh COUNT H1) and on a
guided search (QELO_GUIDED=1, the same COUNT and H1), for N seed sets (default 3: seeds from S,
S + 1000, ...). Prints a table: for each fault and search, the seed sets in which some campaign
broke a property, the campaigns that did (and which properties) of those played, the
controller hours until the first in each set, and the CPU time spent in all (the campaigns'
user and system time). The faults
never enter the product: they exist only as patches and in the copies under WORK (default
/tmp/qelo-faults, removed at the end unless --no-clean).
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r"^campaign seed=(\d+) hours=([0-9.]+) result=(\S+)")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def copy_tree(dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    files = subprocess.run(["git", "-C", TOP, "ls-files", "-z"], check=True,
                           stdout=subprocess.PIPE).stdout.split(b"\0")
    for f in files:
        if not f:
            continue
        src = os.path.join(TOP, f.decode())
        if not os.path.isfile(src):
            continue
        out = os.path.join(dst, f.decode())
        os.makedirs(os.path.dirname(out), exist_ok=True)
        shutil.copy2(src, out)


def build(tree, jobs):
    env = dict(os.environ, CCACHE_BASEDIR=tree,
               CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime")
    launcher = []
    if shutil.which("ccache"):
        launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    run(["cmake", "--preset", "default"] + launcher, cwd=tree, env=env,
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "default", "-j", str(jobs), "--target",
         "qelo_fw_module"], cwd=tree, env=env, stdout=subprocess.DEVNULL)
    return os.path.join(tree, "build", "libqelo_fw.so")


def twin_for(sim, module, tree):
    """A twin that plays the copy's firmware: a wrapper the campaign scripts run as QELO_SIM."""
    path = os.path.join(tree, "qelo-sim-with-fault")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec "%s" --firmware "%s" "$@"\n' % (sim, module))
    os.chmod(path, 0o755)
    return path


def search(sim, guided, args, out, first_seed):
    env = dict(os.environ, QELO_SIM=sim, QELO_CAMPAIGN_DIR=out, QELO_JOBS=str(args.jobs),
               QELO_FIRST_SEED=str(first_seed), QELO_SHRINK="0",
               QELO_GUIDED="1" if guided else "0", QELO_NICE=str(args.nice))
    count = max(1, round(args.budget_hours / args.hours))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["bash", os.path.join(TOP, "tools", "campaign.sh"), str(count), str(args.hours)],
                   env=env, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    played, hours, caught, first, props = 0, 0.0, 0, None, {}
    # In the order of the seeds: the hours spent before the first failing campaign.
    # The result lines as the run kept them (one per campaign).
    try:
        with open(os.path.join(out, "results.txt")) as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    rows = sorted((int(m.group(1)), float(m.group(2)), m.group(3))
                  for m in map(LINE.match, lines) if m)
    for seed, h, result in rows:
        played += 1
        if result != "ok":
            caught += 1
            props[result] = props.get(result, 0) + 1
            if first is None:
                first = hours + h
        hours += h
    return {"played": played, "hours": hours, "caught": caught, "first": first, "props": props,
            "cpu": cpu}


def row(results):
    """The table's cells for one fault and search over the seed sets."""
    sets = sum(1 for r in results if r["caught"])
    caught = sum(r["caught"] for r in results)
    played = sum(r["played"] for r in results)
    firsts = " / ".join("-" if r["first"] is None else "%.1f" % r["first"] for r in results)
    props = {}
    for r in results:
        for k, v in r["props"].items():
            props[k] = props.get(k, 0) + v
    names = ", ".join("%s %d" % kv for kv in sorted(props.items())) or "-"
    hours = sum(r["hours"] for r in results)
    cpu = sum(r["cpu"] for r in results)
    return [("%d of %d" % (sets, len(results))), "%d of %d" % (caught, played), firsts,
            "%.0f h, %.0f s" % (hours, cpu), names]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--budget-hours", type=float, default=40)
    ap.add_argument("--hours", type=float, default=1.0)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--sets", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--nice", type=int, default=10)
    ap.add_argument("--work", default="/tmp/qelo-faults")
    ap.add_argument("--sim", default=os.path.join(TOP, "build", "qelo-sim"))
    ap.add_argument("--faults", default="", help="comma-separated names (default: all and none)")
    ap.add_argument("--no-clean", action="store_true")
    args = ap.parse_args()
    fault_dir = os.path.join(TOP, "tools", "faults")
    names = sorted(f[:-6] for f in os.listdir(fault_dir) if f.endswith(".patch"))
    names = ["none"] + names
    if args.faults:
        wanted = args.faults.split(",")
        unknown = [n for n in wanted if n not in names]
        if unknown:
            ap.error("no such fault: " + ", ".join(unknown))
        names = wanted
    if not os.access(args.sim, os.X_OK):
        ap.error("no twin at %s (build qelo-sim, or give --sim)" % args.sim)
    os.makedirs(args.work, exist_ok=True)
    print("| fault | search | seed sets caught | campaigns that broke a property | controller hours "
          "to the first, per set | controller hours and CPU in all | properties |")
    print("|---|---|---|---|---|---|---|")
    for name in names:
        tree = os.path.join(args.work, name)
        copy_tree(tree)
        if name != "none":
            run(["git", "apply", os.path.join(fault_dir, name + ".patch")], cwd=tree)
        sim = twin_for(os.path.abspath(args.sim), build(tree, args.jobs), tree)
        for guided in (False, True):
            results = []
            for k in range(args.sets):
                out = os.path.join(tree, "results-%s-%d" % ("guided" if guided else "random", k))
                results.append(search(sim, guided, args, out, args.first_seed + 1000 * k))
            print("| %s | %s | %s |" % (name, "guided" if guided else "random",
                                        " | ".join(row(results))), flush=True)
        if not args.no_clean:
            shutil.rmtree(tree, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
