#!/usr/bin/env bash
# Mutation analysis of the firmware (tools/mutate.py; docs/test-strength.md). Runs on Debian's
# own python3, which has libclang's bindings (python3-clang-19).
exec /usr/bin/python3 "$(dirname "$0")/mutate.py" "$@"
