#!/usr/bin/env bash
# The worked example of docs/commissioning.md, end to end on a twin whose machine file differs
# from the default (docs/commissioning/example/machine.yaml): record the three commissioning
# plans through the twin's clock hold, fit the plant to them, tune station 1's loop on the
# fitted machine and prove it, send the line, and record the pressure plan again to see what
# the machine does with it.
#   tools/commissioning-example.sh [OUT_DIR]      (default: a temporary folder, printed)
# QELO_BUILD: the build folder (default build/); QELO_FITTED=FILE skips the fit and tunes on
# FILE instead; QELO_TUNE_ARGS: more options for qelo-tune (e.g. a smaller budget).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QELO_BUILD:-$top/build}
machine=$top/docs/commissioning/example/machine.yaml
out=${1:-$(mktemp -d)}
mkdir -p "$out"
work=$out
twin=
# shellcheck source=tools/commission-twin-lib.sh
source "$top/tools/commission-twin-lib.sh"
trap stop_twin EXIT

record() { # PLAN OUT.csv
  record_plan "$top/docs/commissioning/$1" "$2"
}

echo "[example] 1. recording the plans on the example machine ($out)"
for plan in pressure-steps pressure-circuit heat; do
  start_twin --machine "$machine"
  record "$plan.yaml" "$out/$plan.csv"
  stop_twin
done

if [ -n "${QELO_FITTED:-}" ]; then
  echo "[example] 2. no fit: tuning on $QELO_FITTED"
  cp "$QELO_FITTED" "$out/fitted.yaml"
else
  echo "[example] 2. fitting the plant"
  "$build/qelo-fit" "$out/pressure-steps.csv" "$out/pressure-circuit.csv" "$out/heat.csv" \
    --station 1 --out "$out/fitted.yaml" --report "$out/fit" | tee "$out/fit.txt"
fi

echo "[example] 3. tuning station 1 on the fitted machine, and the proof"
# shellcheck disable=SC2086
"$build/qelo-tune" --machine "$out/fitted.yaml" --station 1 \
  --plan "$top/docs/commissioning/pressure-steps.yaml" \
  --settings-in-force "$out/pressure-steps.csv" --out "$out/settings.json" \
  --report "$out/tune" ${QELO_TUNE_ARGS:-} | tee "$out/tune.txt"

echo "[example] 4. the line sent to the machine, and the pressure plan recorded again"
start_twin --machine "$machine"
curl -s "http://127.0.0.1:$http/json" -H 'Content-Type: application/json' \
  --data-binary @"$out/settings.json" >/dev/null
record pressure-steps.yaml "$out/after.csv"
stop_twin
"$build/qelo-tune" --station 1 --plan "$top/docs/commissioning/pressure-steps.yaml" \
  --figures "$out/pressure-steps.csv" | tee "$out/figures-before.txt"
"$build/qelo-tune" --station 1 --plan "$top/docs/commissioning/pressure-steps.yaml" \
  --figures "$out/after.csv" | tee "$out/figures-after.txt"

echo "[example] 5. (a twin only) the tuned line on the example machine itself: its plant's pressure"
line=$(cat "$out/settings.json")
sed "/^events:/a\\  - at: 0\\n    send: '$line'" "$top/docs/commissioning/pressure-steps.yaml" \
  >"$out/tuned-plan.yaml"
"$build/qelo-sim" --scenario "$out/tuned-plan.yaml" --machine "$machine" --serial none \
  --kv-dir "$out/kv-true" --http 127.0.0.1:0 --no-progress --trend "$out/true.csv" \
  --trend-period 100ms 2>/dev/null
"$build/qelo-tune" --station 1 --plan "$top/docs/commissioning/pressure-steps.yaml" \
  --figures "$out/true.csv" | tee "$out/figures-true.txt"
echo "[example] done: $out"
