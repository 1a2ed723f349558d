#!/usr/bin/env bash
# The tuner's benchmark: qelo-tune with its default budget on the 12-minute pressure plan and
# the worked example's machine, on two cores (--jobs 2), and the wall time it took, with the
# number of twin runs and the proof's controller hours.
#   tools/bench-tune.sh [--short] [BUILD_DIR]
# --short runs a small budget (CI: proves the run works, asserts no time).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
budget=()
if [ "${1:-}" = "--short" ]; then
  budget=(--samples 4 --starts 2 --evals 4 --proof-seeds 1-2 --proof-hours 0.05)
  shift
fi
build=${1:-"$top/build"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=0,1
[ "$(nproc)" -lt 2 ] && cores=0
plan=$top/docs/commissioning/pressure-steps.yaml
start=$(date +%s.%N)
taskset -c "$cores" "$build/qelo-tune" --machine "$top/docs/commissioning/example/machine.yaml" \
  --station 1 --plan "$plan" --out "$work/settings.json" --jobs 2 "${budget[@]}" \
  >"$work/tune.txt" 2>"$work/tune.log"
end=$(date +%s.%N)
runs=$(sed -n 's/^\[tune\] \([0-9]*\) runs of the twin$/\1/p' "$work/tune.log")
hours=$(sed -n 's/^Proof: .*, \([0-9.]*\) controller hours.*/\1/p' "$work/tune.txt")
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
printf '%-34s %10s s   reference: %s twin runs of a 12-min plan, proof %s controller h, cores %s\n' \
  "tune pressure-steps (jobs 2)" "$wall" "$runs" "$hours" "$cores"
