#!/usr/bin/env bash
# Records what the twin computes, to prove a change to it keeps every number:
#   tools/fidelity-check.sh record DIR     the trends of every scenario and campaign into DIR
#   tools/fidelity-check.sh compare DIR    records afresh and compares byte for byte with DIR
# Each scenario of docs/scenarios is played with a fresh store and --trend (period
# QELO_TREND_PERIOD, default 100ms); each campaign seed of QELO_SEEDS (default "1 2 3 4 5 6")
# is played for QELO_HOURS controller hours (default 0.25) with the safety checks on, keeping
# its generated scenario, its trend and its result line (as tools/campaign-one.sh prints it,
# without the wall time). QELO_SIM names the twin (default build/qelo-sim); QELO_JOBS the
# number run at once (default 4). Exit 0 when compare finds everything identical, else 1.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
dir=${2:-}
if { [ "$mode" != record ] && [ "$mode" != compare ]; } || [ -z "$dir" ]; then
  echo "usage: tools/fidelity-check.sh record|compare DIR" >&2
  exit 2
fi
sim=${QELO_SIM:-$top/build/qelo-sim}
[ -x "$sim" ] || { echo "fidelity-check: no twin at $sim (build qelo-sim, or set QELO_SIM)" >&2; exit 2; }
period=${QELO_TREND_PERIOD:-100ms}
seeds=${QELO_SEEDS:-"1 2 3 4 5 6"}
hours=${QELO_HOURS:-0.25}
jobs=${QELO_JOBS:-4}
if [ "$mode" = compare ]; then
  [ -d "$dir" ] || { echo "fidelity-check: no record at $dir" >&2; exit 2; }
  ref=$dir
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" ${ref:+"$dir"}' EXIT

# One scenario: its trend and its exit status.
play_scenario() {
  local f=$1 name
  name=$(basename "$f" .yaml)
  mkdir -p "$scratch/$name"
  "$sim" --scenario "$f" --serial none --http 127.0.0.1:0 --kv-dir "$scratch/$name/kv" \
    --no-progress --check-safety --trend "$dir/scenario-$name.csv" --trend-period "$period" \
    >/dev/null 2>"$scratch/$name/log"
  echo "exit $?" >"$dir/scenario-$name.rc"
}

# One campaign: its generated scenario, its trend and its result line.
play_campaign() {
  local seed=$1 w="$scratch/campaign-$1" rc ctl prop
  mkdir -p "$w"
  "$sim" --campaign "$seed" --campaign-hours "$hours" --campaign-out "$dir/campaign-$seed.yaml" \
    --stop-on-violation --serial none --http 127.0.0.1:0 --kv-dir "$w/kv" --no-progress \
    --trend "$dir/campaign-$seed.csv" --trend-period "$period" >/dev/null 2>"$w/log"
  rc=$?
  ctl=$(sed -n 's/^\[twin\] controller time \([0-9.]*\) s, wall time.*/\1/p' "$w/log" | tail -1)
  prop=$(sed -n 's/^\[safety\] VIOLATION \([^ ]*\) at \([0-9.]*\) s.*/\1 \2/p' "$w/log" | head -1)
  echo "campaign seed=$seed controller=${ctl:-?} exit=$rc violation=${prop:-none}" \
    >"$dir/campaign-$seed.result"
}

running=0
wait_slot() {
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
}
for f in "$top"/docs/scenarios/*.yaml; do
  play_scenario "$f" &
  wait_slot
done
for s in $seeds; do
  play_campaign "$s" &
  wait_slot
done
wait

if [ "$mode" = record ]; then
  echo "fidelity-check: $(find "$dir" -type f | wc -l) files recorded in $dir"
  exit 0
fi
if diff -r -q "$ref" "$dir"; then
  echo "fidelity-check: identical ($(find "$dir" -type f | wc -l) files)"
  exit 0
fi
echo "fidelity-check: DIFFERENT from $ref" >&2
exit 1
