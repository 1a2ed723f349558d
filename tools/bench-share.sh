#!/usr/bin/env bash
# Where the twin's instructions go, counted with callgrind (instruction counts repeat, so the
# figures hold on a loaded machine), and the speed ratio of the same run without valgrind:
#   tools/bench-share.sh [--short] [BUILD_DIR]
# Two runs: four stations in RUN with heat (bench/four-stations-hour.yaml, bus-timed scans) for
# 2 controller minutes, and a campaign (seed 1, safety checks on) for 10 controller minutes;
# --short plays 10 s and 1 minute. Each prints the shares of the firmware module
# (libqelo_fw), the platform stand-ins and simulated machine (libqelo_host), the runner
# (qelo-sim; the safety monitor, twin/safety, apart) and the C and C++ libraries, and the
# monitor's whole cost: its functions with all they call.
# QELO_SIM names the twin (default BUILD_DIR/qelo-sim).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
short=0
if [ "${1:-}" = "--short" ]; then
  short=1
  shift
fi
build=${1:-"$top/build"}
sim=${QELO_SIM:-$build/qelo-sim}
[ -x "$sim" ] || { echo "bench-share: no twin at $sim (build qelo-sim, or set QELO_SIM)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "bench-share: valgrind is not installed (tools/install-deps.sh)" >&2; exit 2; }
if [ $short = 1 ]; then
  plain_ms=10000 campaign_h=0.016667
else
  plain_ms=120000 campaign_h=0.166667
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Self instructions by where they run (tools/callgrind_shares.py).
shares() { python3 "$top/tools/callgrind_shares.py" "$1"; }

ratio_of() { sed -n 's/.*ratio \([0-9.]*\).*/\1/p' "$1" | tail -1; }

plain=(--scenario "$top/bench/four-stations-hour.yaml" --serial none --no-progress
  --run-for "$plain_ms")
(cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/plain.cg" "$sim" \
  "${plain[@]}" --kv-dir "$work/kv1" >/dev/null 2>"$work/plain-cg.log")
(cd "$work" && "$sim" "${plain[@]}" --kv-dir "$work/kv2" >/dev/null 2>"$work/plain.log")
printf '%-34s %s\n' "twin, 4 stations ($((plain_ms / 1000)) s)" "$(shares "$work/plain.cg")"
printf '%-34s %s\n' "  speed ratio (no valgrind)" "$(ratio_of "$work/plain.log")"

camp=(--campaign 1 --campaign-hours "$campaign_h" --serial none --http 127.0.0.1:0 --no-progress)
(cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/camp.cg" "$sim" "${camp[@]}" \
  --campaign-out "$work/c1.yaml" --kv-dir "$work/kv3" >/dev/null 2>"$work/camp-cg.log")
(cd "$work" && "$sim" "${camp[@]}" --campaign-out "$work/c2.yaml" --kv-dir "$work/kv4" \
  >/dev/null 2>"$work/camp.log")
printf '%-34s %s\n' "campaign seed 1 ($(awk -v h="$campaign_h" 'BEGIN { printf "%.0f", h * 60 }') min)" \
  "$(shares "$work/camp.cg")"
printf '%-34s %s\n' "  speed ratio (no valgrind)" "$(ratio_of "$work/camp.log")"
