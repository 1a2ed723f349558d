#!/usr/bin/env python3
"""Campaigns and safety checks end to end, with the real firmware in qelo-sim:

- the same seed draws the same scenario and plays the same run, byte for byte (trend included);
- plant faults put in on purpose (a pressure pressed into a circuit the controller's cutoff
  holds, fluid poured in hot) break their properties: exit 1, the report, the JUnit failure;
  the same runs without them hold;
- a campaign on a machine with a fault put in on purpose (heater elements of 30 kW) fails, and
  the shrinker brings it down to a few events that still break the same property.

    campaign_checks.py QELO_SIM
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
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
work = tempfile.mkdtemp(prefix="qelo-campaign-checks-")
check = checks.Checks()
failures = check.failures


def sim(args, tag):
    kv = os.path.join(work, "kv-" + tag)
    shutil.rmtree(kv, ignore_errors=True)
    p = subprocess.run([SIM, "--serial", "none", "--http", "127.0.0.1:0", "--kv-dir", kv,
                        "--no-progress"] + args, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, errors="replace", timeout=600)
    return p.returncode, p.stderr


def write(name, text):
    return checks.write_in(work, name, text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def violations(log):
    return re.findall(r"^\[safety\] VIOLATION (\S+)", log, re.M)


try:
    # Same seed, same run.
    runs = []
    for k in range(2):
        out = os.path.join(work, "same-%d.yaml" % k)
        trend = os.path.join(work, "same-%d.csv" % k)
        rc, log = sim(["--campaign", "7", "--campaign-hours", "0.2", "--campaign-out", out,
                       "--trend", trend, "--trend-period", "1s"], "same-%d" % k)
        runs.append((rc, read(out), read(trend), violations(log)))
    check(runs[0][1] == runs[1][1] and len(runs[0][1]) > 1000,
          "seed 7 draws the same scenario twice, byte for byte")
    check(runs[0][2] == runs[1][2] and runs[0][2].count(b"\n") > 700,
          "seed 7 plays the same trend twice, byte for byte")
    check(runs[0][0] == runs[1][0] and runs[0][3] == runs[1][3], "and the same verdict")
    other = os.path.join(work, "other.yaml")
    sim(["--campaign", "8", "--campaign-hours", "0.1", "--campaign-out", other], "other")
    check(read(other) != runs[0][1], "seed 8 draws another session")
    text = runs[0][1].decode()
    for what in ("send:", "http:", "do:"):
        check(what in text, "a campaign holds " + what)
    # A quarter of the seeds play on a circuit the controller's 500 pu cutoff holds, carried in
    # the scenario: of seeds 1 to 40, 15, 16, 19, 23, 31 and 32.
    check("\nmachine:" not in text, "seed 7 plays on the default machine")
    stiff = os.path.join(work, "stiff.yaml")
    rc, log = sim(["--campaign", "15", "--campaign-hours", "0.05", "--campaign-out", stiff,
                   "--check-safety"], "stiff")
    check(re.search(r"\nmachine:\n  station:\n    fluid: \{compliance_ml_per_pu: [0-9.]+, "
                    r"air_cushion_ml: 0, relief_pu: [0-9]+,", read(stiff).decode()) is not None,
          "seed 15 draws the circuit the cutoff holds, in its scenario")
    check(rc == 0 and not violations(log), "and plays clean on it")

    # Plant faults on purpose, with the real firmware: the property fails; without, it holds.
    # The pressure-limit machine is one the controller's cutoff holds (no relief valve, elastic);
    # 1500 pu pressed into its circuit in RUN lies far beyond what the cutoff lets through.
    cutoff = "station:\n  fluid: {relief_pu: 100000, compliance_ml_per_pu: 0.5, air_cushion_ml: 0}\n"
    run = "end: 1min\nevents:\n  - at: 0\n    send: '{\"Station1_MODE\":\"RUN\"}'\n"
    pressed = write("pressed.yaml", run + "  - at: 30s\n    do: set\n    station: 1\n"
                    "    pressure_pu: 1500\n")
    cases = [
        ("pressure-limit", "1500 pu pressed into a circuit the cutoff holds, in RUN", cutoff,
         pressed),
        ("fluid-temperature", "fluid at 140 C poured into station 1 (its readings working)",
         "ambient_c: 20\n",
         write("hot-fluid.yaml", "end: 1min\nevents:\n  - at: 1s\n    do: set\n"
               "    station: 1\n    fluid_c: 140\n")),
    ]
    for prop, what, machine, scenario in cases:
        m = write(prop + ".machine.yaml", machine)
        junit = os.path.join(work, prop + ".xml")
        rc, log = sim(["--scenario", scenario, "--machine", m, "--check-safety", "--junit", junit],
                      prop)
        check(rc == 1 and prop in violations(log), "%s fails on %s" % (prop, what))
        check(re.search(r"VIOLATION %s at [0-9.]+ s, scan [0-9]+: " % prop, log) is not None,
              "its report gives the time, the scan and the values")
        xml = read(junit).decode() if os.path.exists(junit) else ""
        check("<failure" in xml and prop in xml, "and its JUnit file the failure")
        if prop == "pressure-limit":
            rc, log = sim(["--scenario", write("run.yaml", run), "--machine", m,
                           "--check-safety"], prop + "-ok")
            check(rc == 0 and not violations(log), "%s holds there without it" % prop)
            # Mode I drives the inlet at full and looks at no pressure: the relief valve's
            # business, so the property does not count it even where there is none.
            mode_i = write("mode-i.yaml",
                           "end: 2min\nevents:\n  - at: 0\n    send: '{\"Station1_MODE\":\"I\"}'\n")
            rc, log = sim(["--scenario", mode_i, "--machine", m, "--check-safety"], prop + "-i")
            check(rc == 0 and not violations(log),
                  "%s leaves mode I to the relief valve, also where there is none" % prop)

    # A campaign on a faulty machine fails, and shrinks to a few events.
    hot = write("hot.yaml", "station:\n  heat:\n    main_heater: {power_w: 30000}\n")
    found = None
    for seed in range(1, 6):
        out = os.path.join(work, "hot-%d.yaml" % seed)
        rc, log = sim(["--campaign", str(seed), "--campaign-hours", "0.1", "--campaign-out", out,
                       "--machine", hot, "--stop-on-violation"], "hot")
        if rc == 1 and violations(log):
            found = (out, violations(log)[0])
            break
    check(found is not None, "a campaign on 30 kW heater elements breaks a property")
    if found:
        shrunk = os.path.join(work, "shrunk.yaml")
        p = subprocess.run([sys.executable, os.path.join(TOP, "tools", "shrink_scenario.py"), SIM,
                            found[0], shrunk, "--machine", hot], capture_output=True, text=True)
        check(p.returncode == 0, "the shrinker finishes: " + p.stdout.strip() + p.stderr.strip())
        if p.returncode == 0:
            before = read(found[0]).decode().count("\n  - at:")
            after = read(shrunk).decode().count("\n  - at:")
            check(0 < after <= 5 < before, "from %d events to %d" % (before, after))
            rc, log = sim(["--scenario", shrunk, "--machine", hot, "--check-safety"], "shrunk")
            check(rc == 1 and violations(log)[:1] == [found[1]],
                  "the shrunk scenario still breaks " + found[1])
            rc, log = sim(["--scenario", shrunk, "--check-safety"], "shrunk-ok")
            check(rc == 0, "and holds on the machine without the fault")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("campaign checks: %d failed" % len(failures))
sys.exit(1 if failures else 0)
