#!/usr/bin/env bash
# The fit's benchmark: the 30-minute heat plan recorded through a twin's clock hold on a machine
# that differs from the default, then qelo-fit on that recording, on two cores, and the fit's
# wall time (goal: under a minute).
#   tools/bench-fit.sh [--short] [BUILD_DIR]
# --short fits the 12-minute pressure plan instead (CI: proves the run works, asserts no time).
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
cat >"$work/machine.yaml" <<'YAML'
sensors:
  noise_counts: {pressure: 2, fluid: 1, aux_heater: 0.3, main_heater: 1}
station:
  fluid: {air_cushion_ml: 38, nozzle_resistance: 52000, relief_pu: 31}
  heat: {fluid_heat_capacity_j_per_k: 4700, main_heater: {power_w: 260}, aux_heater: {power_w: 170}}
YAML
# Two cores, as on the project's CI machine.
cores=0,1
[ "$(nproc)" -lt 2 ] && cores=0
taskset -c "$cores" "$build/qelo-sim" --clock virtual --speed 0 --hold-port 0 --http 127.0.0.1:0 \
  --serial none --kv-dir "$work/kv" --machine "$work/machine.yaml" --no-progress \
  2>"$work/twin.log" >/dev/null &
twin=$!
for _ in $(seq 100); do
  grep -q 'is served on' "$work/twin.log" && grep -q 'clock hold on' "$work/twin.log" && break
  sleep 0.1
done
http=$(sed -n 's/.*is served on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
hold=$(sed -n 's/.*clock hold on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
taskset -c "$cores" "$build/qelo-record" --controller "http://127.0.0.1:$http" \
  --clock-hold "127.0.0.1:$hold" --plan "$plan" --out "$work/rec.csv" 2>"$work/record.log"
kill "$twin" 2>/dev/null || true
wait "$twin" 2>/dev/null || true
twin=
rows=$(grep -c '^[0-9]' "$work/rec.csv")
start=$(date +%s.%N)
taskset -c "$cores" "$build/qelo-fit" "$work/rec.csv" --out "$work/fitted.yaml" >"$work/fit.log"
end=$(date +%s.%N)
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
printf '%-34s %10s s   reference: goal 60 s; %s rows, cores %s\n' \
  "fit $(basename "$plan")" "$wall" "$rows" "$cores"
