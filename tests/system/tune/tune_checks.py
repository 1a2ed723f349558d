#!/usr/bin/env python3
# Checks of qelo-tune from outside: it improves a poor setting on a machine that differs from the
# default, tuned on that machine's fit and replayed on the machine itself; the same inputs give
# the same result however many twins run at once; a campaign that breaks a safety property means
# no recommendation; the criteria on a small recording worked out by hand; bad input is refused
# before anything runs.
#   tune_checks.py QELO_TUNE QELO_SIM
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402

TUNE, SIM = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "..", "..", "..", "docs")
# The machine of the worked example (it differs from the default in its circuit and heat, and
# its sensors are noisy), and what qelo-fit made of recordings of it (written by
# tools/commissioning-example.sh): the machine file the tuning runs on, a few percent off.
TRUE = os.path.join(DOCS, "commissioning", "example", "machine.yaml")
FITTED = os.path.join(DOCS, "commissioning", "example", "fitted.yaml")
PLAN = os.path.join(HERE, "steps.yaml")
# A deliberately poor setting: a weak loop in a narrow trim window.
POOR = {"P1_SETPOINT": 0.02, "I1_SETPOINT": 0.0001, "PID_TRIM_LO1_SETPOINT": -3,
        "PID_TRIM_HI1_SETPOINT": 3}
# A small search, enough to show the improvement in seconds.
BUDGET = ["--samples", "6", "--starts", "2", "--evals", "6", "--proof-seeds", "1-2",
          "--proof-hours", "0.05"]

check = checks.Checks()
failures = check.failures
work = tempfile.mkdtemp(prefix="tune-checks-")


def tune(args, name):
    t0 = time.time()
    p = subprocess.run([TUNE] + args, capture_output=True, text=True, timeout=600)
    print("     qelo-tune %s: %.1f s" % (name, time.time() - t0))
    with open(os.path.join(work, name + ".log"), "w") as f:
        f.write(p.stdout + p.stderr)
    return p.returncode, p.stdout, p.stderr


def write(name, text):
    return checks.write_in(work, name, text)


# The plan's events, read the way the twin's scenario format gives them (times in ms).
def duration_ms(v):
    if isinstance(v, (int, float)):
        return float(v)
    m = re.fullmatch(r"([0-9.]+)\s*(ms|s|min|h)?", str(v))
    scale = {"ms": 1, "s": 1000, "min": 60000, "h": 3600000, None: 1}[m.group(2)]
    return float(m.group(1)) * scale


def plan_events():
    import yaml
    with open(PLAN) as f:
        plan = yaml.safe_load(f)
    events = [(duration_ms(e["at"]), e["send"]) for e in plan["events"]]
    return events, duration_ms(plan["end"])


# Integral of the plant's absolute pressure error over the plan's steps, from a trend: each
# step (a line that sets station 1's pressure, flow or mode) runs to the next one or the end,
# and only the time in RUN counts (the test plan never stops the station). Worked out here from
# the trend, apart from qelo-tune's own reading of it.
def iae_of(trend):
    events, end = plan_events()
    steps = [t / 1000.0 for t, send in events
             if any(k in send for k in ("Pressure1_SETPOINT", "Flow1_SETPOINT", "Station1_MODE"))]
    with open(trend) as f:
        header = f.readline().strip().split(",")
        rows = [line.strip().split(",") for line in f if line.strip()]
    c = {n: header.index(n) for n in ("t_s", "p1", "p1_sp", "mode1")}
    t = [float(r[c["t_s"]]) for r in rows]
    total = 0.0
    for k in range(len(rows) - 1):
        if t[k] < steps[0] or t[k] >= end / 1000.0 or rows[k][c["mode1"]] != "RUN":
            continue
        total += abs(float(rows[k][c["p1"]]) - float(rows[k][c["p1_sp"]])) * (t[k + 1] - t[k])
    return total


# Plays the plan on `machine` with `line` sent first, as a fresh controller would run it.
def replay(machine, line, name):
    events, end = plan_events()
    text = "events:\n  - at: 0\n    send: %s\n" % json.dumps(line)
    for at, send in events:
        text += "  - at: %dms\n    send: %s\n" % (at, json.dumps(json.dumps(send)))
    text += "end: %dms\n" % end
    scenario = write(name + ".yaml", text)
    trend = os.path.join(work, name + ".csv")
    kv = os.path.join(work, name + "-kv")
    p = subprocess.run([SIM, "--scenario", scenario, "--machine", machine, "--kv-dir", kv,
                        "--serial", "none", "--http", "127.0.0.1:0", "--no-progress", "--trend",
                        trend, "--trend-period", "100ms"], capture_output=True, text=True)
    if p.returncode != 0:
        check(False, "the replay %s runs: %s" % (name, p.stderr.strip()[-200:]))
    return iae_of(trend)


try:
    # ---- The search improves a poor setting, and the improvement holds on the true machine.
    out = os.path.join(work, "settings.json")
    report = os.path.join(work, "report")
    rc, stdout, stderr = tune(["--machine", FITTED, "--station", "1", "--plan", PLAN, "--out", out,
                               "--report", report, "--settings-in-force", json.dumps(POOR),
                               "--jobs", "2"] + BUDGET, "tune")
    check(rc == 0, "qelo-tune recommends settings (exit %d): %s" % (rc, stderr.strip()[-300:]))
    check(re.search(r"Proof: 2 safety campaigns .*seeds 1-2, 0\.10 controller hours", stdout)
          is not None, "it prints the proof's seeds and controller hours")
    lines = open(out).read().splitlines() if os.path.exists(out) else []
    check(len(lines) == 1, "SETTINGS.json holds one line")
    tuned = json.loads(lines[0]) if lines else {}
    check(sorted(tuned) == sorted(POOR), "the line sets the tuned station's loop: %s" % tuned)
    ranges = {"P1_SETPOINT": (0, 10), "I1_SETPOINT": (0, 1), "PID_TRIM_LO1_SETPOINT": (-100, 0),
              "PID_TRIM_HI1_SETPOINT": (0, 100)}
    check(all(k in tuned and lo <= tuned[k] <= hi for k, (lo, hi) in ranges.items()),
          "every value within the controller's range")
    fig = json.load(open(os.path.join(report, "figures.json")))
    predicted = fig["tuned"]["figures"]["iae_pu_s"]
    check(fig["tuned"]["figures"]["cost"] < fig["in_force"]["figures"]["cost"],
          "the tuned cost is below the cost in force")
    check(fig["proof"]["held"] and fig["proof"]["seeds"] == [1, 2], "the report holds the proof")
    for png in ("before.png", "after.png", "compare.png"):
        path = os.path.join(report, png)
        check(os.path.exists(path) and open(path, "rb").read(8) == b"\x89PNG\r\n\x1a\n",
              "the report's %s is a PNG" % png)
    # The prediction is what the fitted machine gives with the line sent.
    on_fitted = replay(FITTED, lines[0] if lines else "{}", "fitted-tuned")
    check(abs(on_fitted - predicted) <= 1e-6 * max(1.0, predicted) + 0.5,
          "the predicted IAE %.1f is the fitted machine's own (%.1f)" % (predicted, on_fitted))
    true_tuned = replay(TRUE, lines[0] if lines else "{}", "true-tuned")
    true_poor = replay(TRUE, json.dumps(POOR), "true-poor")
    check(true_tuned <= true_poor,
          "on the true machine the tuned IAE %.1f is no worse than in force %.1f"
          % (true_tuned, true_poor))
    check(abs(true_tuned - predicted) <= 0.15 * predicted,
          "and within 15 %% of the prediction: %.1f against %.1f" % (true_tuned, predicted))

    # ---- Same inputs, same result, however many twins run at once.
    out1 = os.path.join(work, "settings-1job.json")
    small = ["--samples", "2", "--starts", "2", "--evals", "3", "--proof-seeds", "1",
             "--proof-hours", "0.01"]
    out4 = os.path.join(work, "settings-4jobs.json")
    for jobs, path in (("1", out1), ("3", out4)):
        tune(["--machine", FITTED, "--station", "1", "--plan", PLAN, "--out", path,
              "--settings-in-force", json.dumps(POOR), "--jobs", jobs] + small, "tune-" + jobs)
    check(os.path.exists(out1) and os.path.exists(out4) and open(out1).read() == open(out4).read(),
          "one job at a time gives the same line as three")

    # ---- A campaign that breaks a property: no recommendation.
    hot = write("hot.yaml", "station:\n  heat:\n    main_heater: {power_w: 30000}\n")
    out_hot = os.path.join(work, "hot-settings.json")
    rc, stdout, _ = tune(["--machine", hot, "--station", "1", "--plan", PLAN, "--out", out_hot,
                          "--samples", "0", "--starts", "0", "--proof-seeds",
                          "1-3", "--proof-hours", "0.1"], "hot")
    check(rc == 1, "a violation in the proof fails the run (exit %d)" % rc)
    check(not os.path.exists(out_hot), "and writes no SETTINGS.json")
    named = re.search(r"^No recommendation: seed [0-9]+: \[safety\] VIOLATION [a-z-]+ at .*$",
                      stdout, re.M)
    check(named is not None, "the violation is named: " + (named.group(0) if named else stdout))

    # ---- The settings in force, read from a recording's header.
    rec = write("rec.csv", "# qelo-record 1\n# station: 1\n"
                "# settings SYS_SETTINGS: {\"I1_SETPOINT\":0.0042,\"PIDdt_SETPOINT\":100}\n"
                "# settings STN_SETTINGS: {\"P1_SETPOINT\":0.35,\"PID_TRIM_LO1_SETPOINT\":-12,"
                "\"PID_TRIM_HI1_SETPOINT\":17}\n"
                "t_s,mode1,p1_meas\n")
    rc, stdout, _ = tune(["--machine", FITTED, "--station", "1", "--plan", PLAN, "--out",
                          os.path.join(work, "rec-settings.json"), "--settings-in-force", rec,
                          "--samples", "0", "--starts", "0", "--proof-seeds", "1",
                          "--proof-hours", "0.01"], "rec")
    check(rc == 0 and re.search(r"^in force\s+0\.35\s+0\.0042\s+-12\s+17\s", stdout, re.M)
          is not None, "the settings in force come from the recording's header")

    # ---- The criteria, worked out by hand on a small recording: two steps of 10 s, one row a
    # second, a gap, comment lines, readings to round.
    fig_plan = write("fig-plan.yaml", "end: 20s\nevents:\n"
                     "  - at: 0\n    send: {Pressure1_SETPOINT: 20, Station1_MODE: RUN}\n"
                     "  - at: 10s\n    send: {Pressure1_SETPOINT: 26}\n")
    p_rows = [10, 15, 22, 24, 21.4, 20, 20, 20, 20, 20.3,   # error 10 5 2 4 1 0...: IAE 22
              20, 23, 24.5, 26, 26, None, 26, 26, 26, 26, 26]  # 6 3 1 (24.5 reads 25): IAE 10
    text = ("# qelo-record 1\n# station: 1\n"
            "t_s,mode1,p1_meas,p1_sp,in1_pct,out1_pct,overheat\n")
    for k, p1 in enumerate(p_rows):
        if k == 10:
            text += "# t=10.000 sent {\"Pressure1_SETPOINT\":26}\n"
        if p1 is None:
            text += "%d.000,,,,,,\n# t=%d.000 gap no reply (timeout 1000 ms)\n" % (k, k)
            continue
        out_pct = 100 if k in (2, 3) else 50  # at the limit for 2 s
        text += "%d.000,RUN,%s,%d,50,%s,0\n" % (k, p1, 20 if k < 10 else 26, out_pct)
    rc, stdout, stderr = tune(["--station", "1", "--plan", fig_plan, "--figures",
                               write("fig.csv", text)], "figures")
    # Overshoot: 24 against 20 in the first step, none in the second. Settling: the first step
    # leaves the band last at 3 s (error 4), the second at 10 s (error 6), each counted to the
    # end of that row. Cost with the default weights: 32 + 10 x 4 + 5 + 2.
    check(rc == 0 and "IAE 32.0 pu s, overshoot 4.00 pu, settling 5.0 s, at a limit 2.0 s, "
          "cost 79.0 (2 steps, 0 unsettled), of the reading as reported" in stdout,
          "the criteria of a recording: " + stdout)
    rc, _, stderr = tune(["--station", "1", "--plan", fig_plan, "--figures",
                          write("nocol.csv", "t_s,mode1,p1_meas\n0.000,RUN,20\n")], "figures")
    check(rc == 2 and "lacks station 1's columns" in stderr,
          "a recording without the columns is refused: " + stderr.strip())

    # ---- docs/commissioning.md shows the --help as it is.
    p = subprocess.run([TUNE, "--help"], capture_output=True, text=True)
    doc = open(os.path.join(DOCS, "commissioning.md")).read()
    shown = re.search(r"<!-- qelo-tune --help -->\n```\n(.*?)```\n<!-- end -->", doc, re.S)
    check(p.returncode == 0 and shown is not None and shown.group(1) == p.stdout,
          "docs/commissioning.md shows qelo-tune --help as it is")

    # ---- Bad input: a clear error, exit 2, nothing written.
    fault_plan = write("fault.yaml", "end: 2min\nevents:\n  - at: 0\n    send: {Station1_MODE: RUN}\n"
                       "  - at: 1min\n    do: module_out\n    position: 0\n")
    http_plan = write("http.yaml", "end: 2min\nevents:\n  - at: 0\n    http: '{\"Station1_MODE\":\"RUN\"}'\n")
    key_plan = write("key.yaml", "end: 2min\nevents:\n  - at: 0\n    send: {Station1_MODE: RUN}\n"
                     "  - at: 1s\n    send: {Presure1_SETPOINT: 20}\n")
    idle_plan = write("idle.yaml", "end: 2min\nevents:\n  - at: 0\n    send: {Station2_MODE: RUN}\n")
    bad_machine = write("bad-machine.yaml", "station:\n  fluid:\n    air_cushon_ml: 38\n")
    broken_yaml = write("broken.yaml", "station: [\n")
    base = ["--station", "1", "--plan", PLAN, "--machine", FITTED]
    cases = [
        ("an unknown station", ["--station", "5", "--plan", PLAN, "--machine", FITTED],
         r"--station is 1 to 4"),
        ("a plan with a fault line", ["--station", "1", "--plan", fault_plan, "--machine", FITTED],
         r"fault.yaml: line 6: .*'do' \(a fault"),
        ("a plan with an HTTP line", ["--station", "1", "--plan", http_plan, "--machine", FITTED],
         r"http.yaml: line 4: .*'http'"),
        ("a plan with an unknown key", ["--station", "1", "--plan", key_plan, "--machine", FITTED],
         r"key.yaml: line 6: unknown key 'Presure1_SETPOINT'"),
        ("a plan that never runs the station",
         ["--station", "1", "--plan", idle_plan, "--machine", FITTED], r"nothing to tune"),
        ("a missing plan", ["--station", "1", "--plan", os.path.join(work, "none.yaml"),
                            "--machine", FITTED], r"none.yaml"),
        ("a machine file with an unknown key", ["--station", "1", "--plan", PLAN, "--machine",
                                                bad_machine], r"--machine .*air_cushon_ml"),
        ("a machine file that is not YAML", ["--station", "1", "--plan", PLAN, "--machine",
                                             broken_yaml], r"--machine .*line"),
        ("a missing machine file", ["--station", "1", "--plan", PLAN, "--machine",
                                    os.path.join(work, "nowhere.yaml")], r"--machine .*nowhere"),
        ("settings in force that are not JSON", base + ["--settings-in-force", "{P1_SETPOINT"],
         r"--settings-in-force"),
        ("bad weights", base + ["--weights", "iae=1,speed=2"], r"--weights"),
        ("bad proof seeds", base + ["--proof-seeds", "3-1"], r"--proof-seeds"),
    ]
    for what, args, expect in cases:
        bad_out = os.path.join(work, "bad.json")
        rc, stdout, stderr = tune(args + ["--out", bad_out], "bad")
        check(rc == 2 and re.search(expect, stderr) is not None and not os.path.exists(bad_out),
              "%s is refused: %s" % (what, stderr.strip().splitlines()[0] if stderr.strip() else ""))
finally:
    shutil.rmtree(work, ignore_errors=True)

print("tune checks: %d failed" % len(failures))
sys.exit(1 if failures else 0)
