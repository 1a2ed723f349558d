#!/usr/bin/env python3
"""The protocol reference against a running twin: every report group's real reply (over HTTP
and on the serial port) validates against docs/protocol.schema.json with python3-jsonschema,
a reply of another group does not, and every example of docs/protocol.md, sent in order to a
freshly started twin, gets the reply the reference shows.

    check_twin.py QELO_SIM DOCS_DIR
"""
import json
import os
import re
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


def examples(markdown):
    """(what, line, reply) of every example: its text, the "> " line and the "< " line."""
    return re.findall(r"^(.*):\n\n```\n> (.*)\n< (.*)\n```$", markdown, re.M)


def main(sim, docs):
    with open(os.path.join(docs, "protocol.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    with open(os.path.join(docs, "protocol.md"), encoding="utf-8") as f:
        markdown = f.read()
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)

    def validator(ref):
        return cls({"$ref": ref, "$defs": schema["$defs"]})

    command = validator("#/$defs/command")
    groups = list(schema["$defs"]["report"])
    check(len(groups) == 6, "six report selectors in the schema: %s" % groups)
    pairs = examples(markdown)
    check(len(pairs) >= 5, "the reference shows its examples (%d found)" % len(pairs))

    kv = tempfile.mkdtemp(prefix="qelo-schema-")
    twin = twin_driver.Twin(sim, kv, ["--clock", "virtual", "--speed", "20"], control=False)
    try:
        if not check(twin.wait_started(), "the twin did not start"):
            return 1
        port = twin.http_port()

        # The examples first, on the freshly started controller, in order.
        for what, line, want in pairs:
            try:
                sent = json.loads(line)
                errors = [e.message for e in command.iter_errors(sent)]
                if what.endswith("(a line the schema refuses)"):
                    check(errors, "example %s passes the schema, which should refuse it" % line)
                else:
                    check(not errors, "example %s is not a valid command: %s" % (line, errors))
            except json.JSONDecodeError:
                pass  # the example of a line that does not parse
            status, body = twin_driver.http_post(port, line)
            check(status == 200 and body == want,
                  "example %s answered %s %r, the reference says %r" % (line, status, body, want))

        # Every report group over HTTP (POST and GET) and on the serial port, while stations run.
        twin_driver.http_post(port, json.dumps({"Pressure1_SETPOINT": 20, "Flow1_SETPOINT": 50,
                                                "Station1_MODE": "RUN"}))
        for group in groups:
            g = validator("#/$defs/report/" + group)
            status, body = twin_driver.http_post(port, json.dumps({"GET": group}))
            check(status == 200, "GET %s over HTTP: status %s" % (group, status))
            reply = json.loads(body)
            errors = [e.message for e in g.iter_errors(reply)]
            check(not errors, "%s reply does not validate: %s" % (group, errors[:5]))
            check(list(reply) == schema["$defs"]["report"][group]["required"],
                  "%s keys in the schema's order" % group)
            path = "/json?cmd=" + urllib.parse.quote(json.dumps({"GET": group}))
            conn = twin_driver.http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("GET", path)
            resp = conn.getresponse()
            got = json.loads(resp.read().decode())
            conn.close()
            check(not list(g.iter_errors(got)), "%s reply to a GET request validates" % group)
            # The serial port also carries the replies of the HTTP requests before: the one
            # wanted is the line with this group's keys.
            keys = schema["$defs"]["report"][group]["required"]
            serial = twin.serial_request(json.dumps({"GET": group}),
                                         lambda l: l.startswith("{") and list(json.loads(l)) == keys)
            check(serial is not None and not list(g.iter_errors(json.loads(serial))),
                  "%s reply on the serial port validates" % group)
            # A reply of another group fails: the schema says which keys each group holds.
            other = "PB_STATES" if group != "PB_STATES" else "OP_SETTINGS"
            _, other_body = twin_driver.http_post(port, json.dumps({"GET": other}))
            if group != "ALL":
                check(list(g.iter_errors(json.loads(other_body))),
                      "a %s reply passes as %s" % (other, group))

        # The error replies.
        err = validator("#/$defs/error")
        for line in ("", "{\"a\":", "}", "[" * 12):
            status, body = twin_driver.http_post(port, line + "\n") if line else (200, None)
            if body is None:
                continue
            reply = json.loads(body)
            if "JSON_ERROR" in reply:
                check(not list(err.iter_errors(reply)), "error reply %s validates" % body)
    finally:
        twin.stop()
    if failures:
        print("%d failure(s)" % len(failures), file=sys.stderr)
        return 1
    print("report groups, examples and error replies match docs/protocol.schema.json")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
