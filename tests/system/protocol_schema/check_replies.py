#!/usr/bin/env python3
"""Every reply the twin gives validates against $defs/reply of docs/protocol.schema.json, and
every HTTP answer is what docs/openapi.json says: a generated set of requests (a GET of every
report key and group, every setting alone and with its report, every action family, malformed
lines, the HTTP refusals) over HTTP and on the serial port. The readings' ranges say what the
controller does: a disconnected sensor or a missing module gives a value the schema calls out
of range or no reading. The twin serves the OpenAPI document and its reference page.

    check_replies.py QELO_SIM DOCS_DIR
"""
import json
import os
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
import twin_driver  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import checks  # noqa: E402

import jsonschema  # noqa: E402  (Debian: python3-jsonschema)

check = checks.Checks(quiet=True)
failures = check.failures


class Schemas:
    def __init__(self, docs):
        with open(os.path.join(docs, "protocol.schema.json"), encoding="utf-8") as f:
            self.schema = json.load(f)
        with open(os.path.join(docs, "openapi.json"), encoding="utf-8") as f:
            self.api = json.load(f)
        self.cls = jsonschema.validators.validator_for(self.schema)
        self.cls.check_schema(self.schema)
        self.defs = self.schema["$defs"]
        self.reply = self.validator("#/$defs/reply")
        # The same reply through the OpenAPI document's own components.
        self.api_reply = self.cls({"$ref": "#/components/schemas/reply",
                                   "components": self.api["components"]})
        self.all_keys = self.defs["report"]["ALL"]["required"]

    def validator(self, ref):
        return self.cls({"$ref": ref, "$defs": self.defs})

    def reply_errors(self, body):
        """Why `body` (a reply as parsed) is not a reply, by the schema and by the OpenAPI
        document; empty when it is one."""
        errors = [e.message for e in self.reply.iter_errors(body)]
        if not list(self.api_reply.iter_errors(body)) and not errors:
            return []
        return errors or ["valid by the schema, not by openapi.json's components"]

    def titles(self, key, value):
        """The titles of the branches of a reading's range that `value` falls in."""
        out = set()
        for b in self.defs["value"][key].get("anyOf", []):
            if not list(self.cls(b).iter_errors(value)):
                out.add(b["title"])
        return out


def openapi_errors(api, method, status, headers, body):
    """What in one HTTP answer to `method` /json differs from docs/openapi.json."""
    op = api["paths"]["/json"][method.lower()]
    response = op["responses"].get(str(status))
    if response is None:
        return ["status %d is not documented for %s" % (status, method)]
    got = {k.lower(): v for k, v in headers}
    errors = []
    for name, ref in response.get("headers", {}).items():
        h = api["components"]["headers"][ref["$ref"].rsplit("/", 1)[1]]
        if name.lower() not in got:
            errors.append("header %s missing" % name)
        elif "const" in h["schema"] and got[name.lower()] != h["schema"]["const"]:
            errors.append("header %s is %r, documented %r" % (name, got[name.lower()],
                                                               h["schema"]["const"]))
    if "content-length" in got and int(got["content-length"]) != len(body.encode()):
        errors.append("Content-Length %s for %d bytes" % (got["content-length"], len(body.encode())))
    if "content" not in response and body:
        errors.append("a body where none is documented: %r" % body[:80])
    return errors


def exchange(s, port, method, target, body=None, what=None):
    """One HTTP request; checks it against the OpenAPI document; (status, body text)."""
    status_line, headers, text = twin_driver.http_request(port, method, target, body)
    status = int(status_line.split()[1])
    errors = openapi_errors(s.api, method, status, headers, text)
    check(not errors, "%s %s: %s" % (method, what or target, errors))
    return status, text


def post(s, port, line):
    status, text = exchange(s, port, "POST", "/json", line, line[:80])
    return status, text


def expect_reply(s, where, line, text, want=None):
    """The body is JSON, a reply by the schema, and (when given) `want`."""
    try:
        body = json.loads(text)
    except ValueError:
        check(False, "%s %s: the body is not JSON: %r" % (where, line[:80], text[:80]))
        return None
    errors = s.reply_errors(body)
    check(not errors, "%s %s: %r is not a reply: %s" % (where, line[:80], text[:120], errors[:3]))
    if want is not None:
        check(body == want, "%s %s answered %r, want %r" % (where, line[:80], text[:120], want))
    return body


def requests(s):
    """The generated command lines: (line, reply wanted over HTTP or None for any reply)."""
    out = []
    ok = {"OK": 1}
    for key in s.all_keys:
        out.append((json.dumps({"GET": key}), "key:" + key))
    for group in s.defs["report"]:
        out.append((json.dumps({"GET": group}), "group:" + group))
    for selector in ("pressure1_STATE", "Pressure5_STATE", "", 5, None, ["ALL"]):
        out.append((json.dumps({"GET": selector}), None))
    props = s.defs["command"]["properties"]
    for key, p in props.items():
        if key in ("id", "cmd", "axis", "value", "GET"):
            continue
        value = p.get("default", p.get("enum", [0])[-1])
        out.append((json.dumps({key: value}), ok))
        report = key if key in s.all_keys else "ALL"
        out.append((json.dumps({key: value, "GET": report}), "key:" + report
                    if report != "ALL" else "group:ALL"))
    # Settings beyond the ranges an interface offers are held and reported as they are.
    for line in ({"PUMP_FLOWRATE": -50, "drainPump": 1, "GET": "OP_SETTINGS"},
                 {"Pressure1_SETPOINT": 1e6, "P1_SETPOINT": -3.5, "GET": "INI_SETTINGS"},
                 {"Station2_MODE": "bogus", "StationID2": "N" * 40, "GET": "ALL"},
                 {"PID_TRIM_LO1_SETPOINT": -2.5e9, "GET": "PID_TRIM_LO1_SETPOINT"},
                 {"PUMP_FLOWRATE": 100, "Pressure1_SETPOINT": 0, "P1_SETPOINT": 0.1,
                  "Station2_MODE": "STOP", "PID_TRIM_LO1_SETPOINT": -5, "GET": "ALL"}):
        out.append((json.dumps(line), None))
    actions = [
        {"id": "motion", "cmd": "stop"}, {"id": "motion", "cmd": "spit"},
        {"id": "motion", "cmd": "cancel", "GET": "ALL"},
        {"id": "ids", "cmd": "trim", "axis": 1, "value": 5, "GET": "PID_TRIM_LO1_SETPOINT"},
        {"id": "ids", "cmd": "resetTrim", "axis": 1, "GET": "STN_SETTINGS"},
        {"id": "ids", "cmd": "trim", "axis": 9, "value": 5, "GET": "ALL"},
        {"id": "actuator", "cmd": "safeExtend"}, {"id": "actuator", "cmd": "nothing"},
        {"id": "stepper", "cmd": "trayHome"}, {"id": "stepper", "cmd": "liftUp"},
        {"id": "stepper", "cmd": "nothing"},
        {"id": "sprayPump", "cmd": "on", "axis": 1, "GET": "OP_SETTINGS"},
        {"id": "sprayPump", "cmd": "off", "axis": 1}, {"id": "sprayPump", "cmd": "on", "axis": 7},
        {"id": "drainPump", "cmd": "on", "axis": 2, "GET": "PB_STATES"},
        {"id": "drainPump", "cmd": "off", "axis": 2}, {"id": 5, "cmd": "on"},
    ]
    for a in actions:
        out.append((json.dumps(a), None if "GET" in a else ok))
    deep = '{"a":' * 12 + "1" + "}" * 12
    for line, kind in (("{", "IncompleteInput"), ('{"a":', "IncompleteInput"),
                       ("{]", "InvalidInput"), ('{"a":1,}', "InvalidInput"),
                       (deep, "TooDeep"),
                       ('{"SystemID":"' + "A" * 280 + '","GET":"SystemID"}', "IncompleteInput")):
        out.append((line, {"JSON_ERROR": kind}))
    return out


def main(sim, docs):
    s = Schemas(docs)
    # The schema is strict: these are not replies.
    for bad in ({"OK": 2}, {"HTTP_ERROR": "something else"}, {"Pressure1_STATE": "18"},
                {"Pressure1_STATE": 18, "Pressure2_STATE": 18}, {"JSON_ERROR": "Ok"}, [],
                "null", {"NoSuchKey": 1}):
        check(s.reply_errors(bad), "%r passes as a reply" % (bad,))
    # What the controller itself does with a reading says in which part of its range it falls.
    for key, value, want in (("Pressure1_STATE", 18, {"reading"}),
                             ("Pressure1_STATE", 499, {"reading"}),
                             ("Pressure1_STATE", 500, {"out of range"}),
                             ("Pressure1_STATE", -500, {"out of range"}),
                             ("Pressure3_STATE", -1171, {"out of range"}),
                             ("Pressure1_STATE", -1248, {"out of range"}),
                             ("Pressure1_STATE", 999, {"no reading", "out of range"}),
                             ("FluidTemperature1_STATE", 45, {"reading"}),
                             ("FluidTemperature1_STATE", 999, {"no reading"}),
                             ("MainHeaterTemperature2_STATE", 125, {"reading"}),
                             ("AUXHeaterTemperature4_STATE", 999, {"no reading"}),
                             ("LiftUpSwitch1_STATE", 1, {"level"}),
                             ("StepperLimitSwitch4_STATE", 999, {"no reading"})):
        got = s.titles(key, value)
        check(got == want, "%s %s falls in %s, want %s" % (key, value, sorted(got), sorted(want)))
    # Bodies the twin cannot be brought to give here, as the reference states them.
    for body in ({"HTTP_ERROR": "response timeout"}, {"HTTP_ERROR": "command queue full"},
                 {"JSON_ERROR": "OVERFLOW", "JSON_CAPACITY": 65536, "JSON_USAGE": 0},
                 {"JSON_ERROR": "NoMemory"}):
        check(not s.reply_errors(body), "%r is not a reply" % (body,))

    kv = tempfile.mkdtemp(prefix="qelo-replies-")
    twin = twin_driver.Twin(sim, kv, ["--clock", "virtual", "--speed", "20"])
    try:
        if not check(twin.wait_started(), "the twin did not start"):
            return 1
        port = twin.http_port()
        count = 0
        for line, want in requests(s):
            status, text = post(s, port, line)
            count += 1
            check(status == 200, "%s: status %d" % (line[:80], status))
            body = expect_reply(s, "HTTP", line, text, want if isinstance(want, dict) else None)
            if isinstance(want, str) and body is not None:
                kind, name = want.split(":", 1)
                v = s.validator("#/$defs/keyReply" if kind == "key" else "#/$defs/report/" + name)
                check(not list(v.iter_errors(body)), "%s: not the reply of %s" % (line[:80], want))
                if kind == "key":
                    check(list(body) == [name], "%s answered %s" % (line[:80], list(body)))

        # The same replies on the serial port, where a line without one gets nothing. The
        # replies to the HTTP requests above reach the serial port too: once the reply to a
        # marker line is there, every later line is the reply to a line sent after it.
        marker = twin.serial_request('{"SystemID":"marker","GET":"SystemID"}',
                                     lambda l: l == '{"SystemID":"marker"}')
        check(marker is not None, "no reply to the marker line on the serial port")
        for line, want in (('{"GET":"OP_SETTINGS"}', None), ('{"GET":"Pressure1_STATE"}', None),
                           ('{"GET":"nothing"}', None), ("   ", {"JSON_ERROR": "EmptyInput"}),
                           ("}", {"JSON_ERROR": "InvalidInput"}),
                           ('{"SystemID":"' + "B" * 280 + '","GET":"SystemID"}',
                            {"JSON_ERROR": "InvalidInput"})):
            got = twin.serial_request(line, lambda l: l.startswith("{") or l == "null")
            count += 1
            if check(got is not None, "serial %s: no reply" % line[:40]):
                expect_reply(s, "serial", line, got, want)
        # A long line applies nothing of itself.
        _, text = post(s, port, '{"GET":"SystemID"}')
        check(json.loads(text) == {"SystemID": "marker"}, "a long line set SystemID: %s" % text)

        # Queries, the pre-flight and the HTTP refusals, each as the OpenAPI document says.
        for target in ("/json", "/json?" + urllib.parse.urlencode({"cmd": '{"GET":"PB_STATES"}'}),
                       "/json?GET=Pressure1_STATE", "/json?data=%7B%22GET%22%3A%22nothing%22%7D"):
            status, text = exchange(s, port, "GET", target)
            count += 1
            check(status == 200, "GET %s: status %d" % (target, status))
            expect_reply(s, "GET", target, text)
        status, text = exchange(s, port, "OPTIONS", "/json")
        check(status == 204 and text == "", "OPTIONS: %d %r" % (status, text))
        for method, target, body, message in (
                ("GET", "/api", None, "no JSON command found"),
                ("GET", "/json?cmd=hello", None, "no JSON command found"),
                ("POST", "/json", "   ", "no JSON command found"),
                ("POST", "/json", '{"SystemID":"' + "C" * 1400 + '"}', "request too large")):
            status, text = exchange(s, port, method, target, body, message)
            count += 1
            check(status == 400, "%s %s: status %d" % (method, target, status))
            expect_reply(s, "HTTP %d" % status, target, text, {"HTTP_ERROR": message})

        # Out-of-range readings as the controller reports them, and what the schema calls them.
        for action, key, want in (
                ({"do": "sensor", "station": 1, "sensor": "pressure", "state": "disconnected"},
                 "Pressure1_STATE", {"out of range"}),
                ({"do": "sensor", "station": 1, "sensor": "pressure", "state": "ok"},
                 "Pressure1_STATE", {"reading"}),
                ({"do": "module_out", "position": 1}, "Pressure3_STATE", {"out of range"}),
                ({"do": "module_out", "position": 0}, "FluidTemperature2_STATE", {"no reading"}),
                ({"do": "module_out", "position": 2}, "LiftUpSwitch1_STATE", {"no reading"})):
            status, _ = twin.control("POST", "/action", json.dumps(action))
            check(status == 200, "action %s: status %d" % (action, status))
            got, value = None, None
            for _ in range(50):  # a sensor pass and the reading's average follow the fault
                _, text = post(s, port, json.dumps({"GET": key}))
                value = json.loads(text)[key]
                got = s.titles(key, value)
                if got == want or (want == {"no reading"} and "no reading" in got):
                    break
            check("no reading" in got if want == {"no reading"} else got == want,
                  "after %s %s is %s (%s), want %s" % (action, key, value, sorted(got),
                                                      sorted(want)))
            _, text = post(s, port, json.dumps({"GET": "ALL"}))
            expect_reply(s, "HTTP", "GET ALL after %s" % action, text)

        # The twin serves the document and its reference page on its control endpoint.
        status, text = twin.control("GET", "/openapi.json")
        with open(os.path.join(docs, "openapi.json"), encoding="utf-8") as f:
            check(status == 200 and text == f.read(), "GET /openapi.json: %d" % status)
        status, text = twin.control("GET", "/api/")
        check(status == 200 and "/api/redoc.standalone.js" in text and "/openapi.json" in text,
              "GET /api/: %d %r" % (status, text[:200]))
        status, text = twin.control("GET", "/api/redoc.standalone.js")
        check(status == 200 and len(text) > 100000,
              "GET /api/redoc.standalone.js: %d (%d bytes); install it: bash tools/install-deps.sh"
              % (status, len(text)))
    finally:
        twin.stop()
    if failures:
        print("%d failure(s)" % len(failures), file=sys.stderr)
        return 1
    print("%d replies validate against $defs/reply and docs/openapi.json" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
