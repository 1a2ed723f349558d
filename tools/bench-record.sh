#!/usr/bin/env bash
# The recorder's benchmark: the 30-minute heat plan recorded through a twin's clock hold, twin
# and recorder on two cores, and the wall time it took (goal: under a minute).
#   tools/bench-record.sh [--short] [BUILD_DIR]
# --short records the 12-minute pressure plan instead (CI: proves the run works, asserts no time).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/commission-twin-lib.sh
source "$top/tools/commission-twin-lib.sh"
commission_bench_args "$@"
start_twin
start=$(date +%s.%N)
record_plan "$plan" "$work/rec.csv"
end=$(date +%s.%N)
rows=$(grep -c '^[0-9]' "$work/rec.csv")
plan_s=$(sed -n 's/^# t=\([0-9.]*\) end$/\1/p' "$work/rec.csv")
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
printf '%-34s %10s s   reference: goal 60 s; %s s of plan, %s rows, cores %s\n' \
  "record $(basename "$plan") (clock hold)" "$wall" "$plan_s" "$rows" "$cores"
