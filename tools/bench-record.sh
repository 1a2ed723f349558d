#!/usr/bin/env bash
# The recorder's benchmark: the 30-minute heat plan recorded through a twin's clock hold, twin
# and recorder on two cores, and the wall time it took (goal: under a minute).
#   tools/bench-record.sh [--short] [BUILD_DIR]
# --short records the 12-minute pressure plan instead (CI: proves the run works, asserts no time).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
plan=$top/docs/commissioning/heat.yaml
if [ "${1:-}" = "--short" ]; then
  plan=$top/docs/commissioning/pressure-steps.yaml
  shift
fi
build=${1:-"$top/build"}
work=$(mktemp -d)
twin=
cleanup() {
  [ -n "$twin" ] && kill "$twin" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Two cores, as on the project's CI machine (both programs share them).
cores=0,1
[ "$(nproc)" -lt 2 ] && cores=0
taskset -c "$cores" "$build/qelo-sim" --clock virtual --speed 0 --hold-port 0 --http 127.0.0.1:0 \
  --serial none --kv-dir "$work/kv" --no-progress 2>"$work/twin.log" >/dev/null &
twin=$!
for _ in $(seq 100); do
  grep -q 'is served on' "$work/twin.log" && grep -q 'clock hold on' "$work/twin.log" && break
  sleep 0.1
done
http=$(sed -n 's/.*is served on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
hold=$(sed -n 's/.*clock hold on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
start=$(date +%s.%N)
taskset -c "$cores" "$build/qelo-record" --controller "http://127.0.0.1:$http" \
  --clock-hold "127.0.0.1:$hold" --plan "$plan" --out "$work/rec.csv" 2>"$work/record.log"
end=$(date +%s.%N)
rows=$(grep -c '^[0-9]' "$work/rec.csv")
plan_s=$(sed -n 's/^# t=\([0-9.]*\) end$/\1/p' "$work/rec.csv")
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
printf '%-34s %10s s   reference: goal 60 s; %s s of plan, %s rows, cores %s\n' \
  "record $(basename "$plan") (clock hold)" "$wall" "$plan_s" "$rows" "$cores"
