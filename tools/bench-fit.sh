#!/usr/bin/env bash
# The fit's benchmark: the 30-minute heat plan recorded through a twin's clock hold on a machine
# that differs from the default, then qelo-fit on that recording, on two cores, and the fit's
# wall time (goal: under a minute).
#   tools/bench-fit.sh [--short] [BUILD_DIR]
# --short fits the 12-minute pressure plan instead (CI: proves the run works, asserts no time).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/commission-twin-lib.sh
source "$top/tools/commission-twin-lib.sh"
commission_bench_args "$@"
cat >"$work/machine.yaml" <<'YAML'
sensors:
  noise_counts: {pressure: 2, fluid: 1, aux_heater: 0.3, main_heater: 1}
station:
  fluid: {air_cushion_ml: 38, nozzle_resistance: 52000, relief_pu: 31}
  heat: {fluid_heat_capacity_j_per_k: 4700, main_heater: {power_w: 260}, aux_heater: {power_w: 170}}
YAML
start_twin --machine "$work/machine.yaml"
record_plan "$plan" "$work/rec.csv"
stop_twin
rows=$(grep -c '^[0-9]' "$work/rec.csv")
start=$(date +%s.%N)
taskset -c "$cores" "$build/qelo-fit" "$work/rec.csv" --out "$work/fitted.yaml" >"$work/fit.log"
end=$(date +%s.%N)
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
printf '%-34s %10s s   reference: goal 60 s; %s rows, cores %s\n' \
  "fit $(basename "$plan")" "$wall" "$rows" "$cores"
