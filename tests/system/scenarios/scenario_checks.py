#!/usr/bin/env python3
"""Scenario expectations end to end: a failing one exits 1 and names what, when and the value;
the JUnit file carries the verdicts; an over-long command line is warned about by its line; a
recorded live session replays to the same trend."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from twin_driver import Twin, http_post, raw_exchange  # noqa: E402

SIM = sys.argv.pop(1) if len(sys.argv) > 1 else "build/qelo-sim"


def run(text, *extra):
    """Plays a scenario text on a fresh store; returns (exit code, standard error, work dir)."""
    work = tempfile.mkdtemp(prefix="qelo-scenario-")
    path = os.path.join(work, "case.yaml")
    with open(path, "w") as f:
        f.write(text)
    p = subprocess.run(
        [SIM, "--scenario", path, "--serial", "none", "--http", "127.0.0.1:0",
         "--kv-dir", os.path.join(work, "kv"), "--no-progress", *extra],
        capture_output=True, text=True, timeout=300)
    return p.returncode, p.stderr, work


class Expectations(unittest.TestCase):
    def test_impossible_expectations_fail_with_time_value_and_bound(self):
        # A stopped station has no pressure of 50, and its mode is not RUN; the one that holds
        # passes beside them.
        rc, err, work = run("""
end: 20s
events:
  - at: 5s
    expect: {value: Pressure1_STATE, min: 50}
  - from: 2s
    to: 10s
    expect: {value: Station1_MODE, equals: RUN}
  - at: 3s
    expect: {value: Station1_MODE, equals: STOP}
  - at: 1s
    expect: {plant: pressure_pu, station: 1, settles: [40, 60], by: 15s}
""", "--junit", os.path.join(tempfile.mkdtemp(prefix="qelo-junit-"), "results.xml"))
        self.assertEqual(rc, 1, err)
        self.assertRegex(err, r"FAIL line 4: Pressure1_STATE min 50 at 5\.000 s: 0 at 5\.000 s")
        self.assertRegex(err, r'FAIL line 6: Station1_MODE equals "RUN" from 2\.000 s to 10\.000 s: '
                              r'"STOP" at 2\.000 s')
        self.assertRegex(err, r'PASS line 9: Station1_MODE equals "STOP" at 3\.000 s')
        self.assertRegex(err, r"FAIL line 11: plant pressure_pu station 1 settles in \[40, 60\] by "
                              r"15\.000 s from 1\.000 s to 20\.000 s: 0 at 15\.\d+ s")
        self.assertIn("expectations: 4, passed 1, failed 3", err)

    def test_junit_file_holds_every_verdict(self):
        work = tempfile.mkdtemp(prefix="qelo-junit-")
        junit = os.path.join(work, "r.xml")
        rc, err, _ = run("""
events:
  - at: 1s
    expect: {value: Pressure1_SETPOINT, equals: 0}
  - at: 1s
    expect: {value: Pressure1_SETPOINT, within: [5, 6]}
""", "--junit", junit)
        self.assertEqual(rc, 1, err)
        suite = ET.parse(junit).getroot().find("testsuite")
        self.assertEqual((suite.get("tests"), suite.get("failures")), ("2", "1"))
        cases = suite.findall("testcase")
        self.assertIsNone(cases[0].find("failure"))
        self.assertIn("within [5, 6] at 1.000 s: 0 at 1.000 s",
                      cases[1].find("failure").get("message"))

    def test_all_passing_exits_0(self):
        rc, err, _ = run("""
events:
  - at: 0
    send: {Pressure1_SETPOINT: 12}
  - at: 1s
    expect: {value: Pressure1_SETPOINT, equals: 12}
  - from: 0
    to: 2s
    expect: {plant: lift, bar: 1, equals: 0}
""")
        self.assertEqual(rc, 0, err)
        self.assertIn("expectations: 2, passed 2, failed 0", err)

    def test_malformed_expectations_are_refused_with_their_line(self):
        for body, why in [
            ("{value: Pressure1_STATE}", "one condition"),
            ("{value: Pressure1_STATE, within: [5]}", "[low, high]"),
            ("{plant: pressure_pu, max: 3}", "'station' or a 'bar'"),
            ("{plant: nonsense, station: 1, max: 3}", "no station value 'nonsense'"),
            ("{value: Pressure1_STATE, settles: [1, 2]}", "needs 'by'"),
            ("{value: Pressure1_STATE, max: 3, by: 2s}", "'by' goes with 'settles'"),
        ]:
            rc, err, _ = run("events:\n  - at: 1s\n    expect: %s\n" % body)
            self.assertEqual(rc, 2, body)
            self.assertIn("line 2:", err, body)
            self.assertIn(why, err, body)


class HttpEvents(unittest.TestCase):
    def test_command_through_the_http_endpoint_takes_effect_and_its_reply_is_logged(self):
        rc, err, _ = run("""
end: 3s
events:
  - at: 0
    http: {Pressure1_SETPOINT: 14}
  - at: 1s
    http: '{"GET":"Pressure1_SETPOINT"}'
  - at: 2s
    expect: {value: Pressure1_SETPOINT, equals: 14}
""")
        self.assertEqual(rc, 0, err)
        self.assertIn('http reply to {"Pressure1_SETPOINT":14}: HTTP/1.1 200 OK {"OK":1}', err)
        self.assertIn('HTTP/1.1 200 OK {"Pressure1_SETPOINT":14}', err)


class OverLongLines(unittest.TestCase):
    def test_send_line_over_255_characters_is_named_at_load(self):
        keys = ",".join('"Pressure%d_SETPOINT":20,"Flow%d_SETPOINT":50,'
                        '"FluidTemperature%d_SETPOINT":45' % (n, n, n) for n in range(1, 5))
        line = "{" + keys + "}"
        self.assertGreater(len(line), 255)
        fits = '{"Pressure1_SETPOINT":20}'
        rc, err, _ = run("""
end: 2s
events:
  - at: 0
    send: '%s'
  - at: 1s
    send: '%s'
""" % (fits, line))
        self.assertEqual(rc, 0, err)
        self.assertRegex(err, r"warning: .*case\.yaml line 6: the send line has %d characters; "
                              r"the controller discards a line over 255 characters" % len(line))
        self.assertNotIn("line 4:", err)

    def test_http_line_over_255_characters_is_named_at_load(self):
        line = '{"SystemID":"%s"}' % ("x" * 250)
        rc, err, _ = run("events:\n  - at: 0\n    http: '%s'\n" % line)
        self.assertEqual(rc, 0, err)
        self.assertRegex(err, r"line 2: the http line has %d characters" % len(line))


class Recording(unittest.TestCase):
    def drive(self, work):
        """A live session on the virtual clock, paced, driven as an operator's tools would: each
        step waits for the controller's answer, so the controller times fall where they fall."""
        twin = Twin(SIM, os.path.join(work, "kv-live"), extra=[
            "--clock", "virtual", "--speed", "20", "--record", os.path.join(work, "rec.yaml"),
            "--trend", os.path.join(work, "live.csv")])
        try:
            self.assertTrue(twin.wait_started(), twin.err)
            port = twin.http_port()
            twin.send('{"Pressure1_SETPOINT":20,"Flow1_SETPOINT":50,"FluidTemperature1_SETPOINT":45}')
            self.assertIsNotNone(twin.serial_request('{"GET":"Pressure1_SETPOINT"}',
                                                     lambda l: "Pressure1_SETPOINT" in l))
            self.assertEqual(http_post(port, '{"Station1_MODE":"RUN"}'), (200, '{"OK":1}'))
            time.sleep(0.3)
            fault = {"do": "sensor", "station": 1, "sensor": "fluid", "state": "disconnected"}
            self.assertEqual(twin.control("POST", "/action", json.dumps(fault))[0], 200)
            time.sleep(0.2)
            fault["state"] = "ok"
            self.assertEqual(twin.control("POST", "/action", json.dumps(fault))[0], 200)
            reply = raw_exchange(port, b"GET /json?GET=Station1_MODE HTTP/1.1\r\n\r\n")
            self.assertIn(b'"RUN"', reply)
            # Escapes, a byte that is no UTF-8, CR LF, and a line the controller discards.
            twin.proc.stdin.write(b'{"SystemID":"a\\"b\\\\\xff"}\r\n')
            twin.proc.stdin.write(b'{"SystemID":"' + b"x" * 300 + b'"}\n')
            self.assertIsNotNone(twin.serial_request('{"GET":"SystemID"}',
                                                     lambda l: "SystemID" in l))
            out_from = len(twin.out)
            self.assertEqual(twin.control("POST", "/power-cycle", '{"off":"2s"}')[0], 200)
            self.assertTrue(twin.wait_started(out_from=out_from), twin.err)
            self.assertIsNotNone(twin.serial_request(
                '{"Station1_MODE":"RUN"}{"GET":"Station1_MODE"}', lambda l: "Station1_MODE" in l))
            time.sleep(0.3)
        finally:
            self.assertEqual(twin.stop(), 0, twin.err)

    def test_recorded_session_replays_to_the_same_trend(self):
        work = tempfile.mkdtemp(prefix="qelo-record-")
        self.drive(work)
        rec = os.path.join(work, "rec.yaml")
        with open(rec) as f:
            text = f.read()
        for part in ['serial_open: true', 'http: "{\\"Station1_MODE\\":\\"RUN\\"}"',
                     'http_request: "GET /json?GET=Station1_MODE HTTP/1.1\\r\\n\\r\\n"',
                     'bytes: true', 'do: "sensor"', 'do: "power_cycle"', "\nend: "]:
            self.assertIn(part, text)
        p = subprocess.run(
            [SIM, "--scenario", rec, "--serial", "none", "--http", "127.0.0.1:0",
             "--kv-dir", os.path.join(work, "kv-replay"), "--no-progress",
             "--trend", os.path.join(work, "replay.csv")],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stderr, r"warning: .*rec\.yaml line \d+: the send line has 315 "
                                   r"characters")
        with open(os.path.join(work, "live.csv")) as f:
            live = f.read().splitlines()
        with open(os.path.join(work, "replay.csv")) as f:
            replay = f.read().splitlines()
        self.assertGreater(len(live), 15)
        first = next((i for i, (a, b) in enumerate(zip(live, replay)) if a != b), None)
        self.assertIsNone(first, "trends part at row %s:\n%s\n%s" % (
            first, live[first] if first else "", replay[first] if first else ""))
        self.assertEqual(len(live), len(replay))
        # The header states the store the session began with (empty here); the replay above
        # began from the same, and one from the store as the session left it is warned about.
        self.assertIn("# store: 0 records in ", text)
        self.assertNotIn("another settings store", p.stderr)
        p = subprocess.run(
            [SIM, "--scenario", rec, "--serial", "none", "--http", "127.0.0.1:0",
             "--kv-dir", os.path.join(work, "kv-live"), "--no-progress", "--run-for", "1"],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stderr, r"warning: .*rec\.yaml was recorded with another settings "
                                   r"store than .*kv-live \('.*' is extra.*\): the replay may not "
                                   r"give the recorded trend")

    def test_record_refuses_a_scenario_run_and_a_file_it_cannot_write(self):
        rc, err, _ = run("events: []\n", "--record", "x.yaml")
        self.assertEqual(rc, 2)
        self.assertIn("--record writes a live session", err)
        work = tempfile.mkdtemp(prefix="qelo-record-")
        p = subprocess.run(
            [SIM, "--clock", "virtual", "--run-for", "10", "--serial", "none", "--http",
             "127.0.0.1:0", "--kv-dir", os.path.join(work, "kv"), "--no-progress",
             "--record", os.path.join(work, "no-such-dir", "rec.yaml")],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertIn("cannot write the record file %s" % os.path.join(work, "no-such-dir"),
                      p.stderr)


if __name__ == "__main__":
    unittest.main()
