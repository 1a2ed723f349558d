#!/usr/bin/env bash
# tools/callgrind_shares.py on a small profile in callgrind's own format (names compressed, an
# inlined header, calls in and out of the monitor) whose shares follow by hand.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Self costs: Monitor::check 100 + 3 in monitor.cpp and 7 of std::string inlined into it,
# Monitor::approach 30, sim::machine 40 in the stand-ins, Runner::scan 800. The lines after a
# `calls=` are inclusive costs and not self costs. Total 980: stand-ins 40, runner 800 + 7,
# monitor (own file) 133; the monitor with what it calls: 110 + 30 + the 40 of sim::machine
# it calls = 180 (what the runner's call of check costs), not its call of approach again.
cat >"$work/profile.cg" <<'PROFILE'
version: 1
creator: callgrind-3.19.0
positions: line
events: Ir
summary: 980

ob=(1) /x/qelo-sim
fl=(1) /x/twin/safety/monitor.cpp
fn=(1) twin::safety::Monitor::check(unsigned long)
10 100
cob=(2) /x/libqelo_host.so
cfl=(2) /x/sim/machine/machine.cpp
cfn=(2) sim::machine()
calls=1 5
+1 40
cfn=(3) twin::safety::Monitor::approach(int)
calls=1 20
+1 30
fi=(3) /usr/include/c++/12/bits/basic_string.h
200 7
fe=(1)
13 3

fn=(3)
20 30

ob=(2)
fl=(2)
fn=(2)
5 40

ob=(1)
fl=(4) /x/twin/run/runner.cpp
fn=(4) twin::Runner::scan()
30 800
cfl=(1)
cfn=(1)
calls=1 10
+1 180
PROFILE
got=$(python3 "$top/tools/callgrind_shares.py" "$work/profile.cg") || { echo "FAIL: the tool failed"; exit 1; }
want="0 M instructions: firmware 0.0 %, stand-ins and machine 4.1 %, runner 82.3 %, monitor 13.6 %, libraries 0.0 %; the monitor with what it calls 18.4 %"
if [ "$got" = "$want" ]; then
  echo "ok   shares of the small profile"
else
  echo "FAIL: $got"
  echo "want: $want"
  exit 1
fi
