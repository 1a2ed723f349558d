#!/usr/bin/env bash
# Runs scenario files as separate twins, one per core at a time, each with a fresh settings
# store: one line per scenario (pass/fail, controller time, wall time), a total, one JUnit file.
#   tools/run-scenarios.sh [DIR|FILES...]   (default docs/scenarios)
# QELO_SIM names the twin (default build/qelo-sim); QELO_JUNIT the JUnit file
# (default scenario-results.xml); QELO_JOBS the number run at once (default: the cores);
# QELO_SIM_ARGS further options for every twin (e.g. "--firmware target": the controller image on
# the emulated M7).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sim=${QELO_SIM:-$top/build/qelo-sim}
junit=${QELO_JUNIT:-scenario-results.xml}
jobs=${QELO_JOBS:-$(nproc)}
[ -x "$sim" ] || { echo "run-scenarios: no twin at $sim (build qelo-sim, or set QELO_SIM)" >&2; exit 2; }

files=()
[ $# -eq 0 ] && set -- "$top/docs/scenarios"
for a in "$@"; do
  if [ -d "$a" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$a" -maxdepth 1 -name '*.yaml' | sort)
  elif [ -f "$a" ]; then
    files+=("$a")
  else
    echo "run-scenarios: no file or folder $a" >&2
    exit 2
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "run-scenarios: no scenario files" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Nanoseconds as seconds with two decimals.
seconds() {
  printf '%d.%02d' $(($1 / 1000000000)) $(($1 % 1000000000 / 10000000))
}

# One scenario: its own store and ports; its verdict line and JUnit suite go to $work/N.*.
run_one() {
  local n=$1
  local f=$2
  local dir="$work/$n"
  mkdir -p "$dir"
  local t0 t1 rc
  t0=$(date +%s%N)
  # shellcheck disable=SC2086
  "$sim" ${QELO_SIM_ARGS:-} --scenario "$f" --serial none --http 127.0.0.1:0 --kv-dir "$dir/kv" --no-progress --check-safety \
    --junit "$dir/junit.xml" >"$dir/out" 2>"$dir/log"
  rc=$?
  t1=$(date +%s%N)
  local ctl verdict
  ctl=$(sed -n 's/^\[twin\] controller time \([0-9.]*\) s, wall time.*/\1/p' "$dir/log" | tail -1)
  verdict=PASS
  [ $rc -eq 0 ] || verdict=FAIL
  printf '%s %-32s controller %9s s  wall %s s\n' "$verdict" "$(basename "$f")" "${ctl:-?}" \
    "$(seconds $((t1 - t0)))" >"$dir/line"
  if [ $rc -ne 0 ]; then
    grep -E '^\[twin\] FAIL|^\[safety\] VIOLATION|^qelo-sim:|scenario line' "$dir/log" | sed 's/^/    /' >>"$dir/line"
  fi
  echo $rc >"$dir/rc"
  cat "$dir/line"
}

t0=$(date +%s%N)
running=0
for i in "${!files[@]}"; do
  run_one "$i" "${files[$i]}" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
t1=$(date +%s%N)

passed=0
failed=0
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuites>'
  for i in "${!files[@]}"; do
    if [ "$(cat "$work/$i/rc")" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    if [ -s "$work/$i/junit.xml" ]; then
      sed -n '/<testsuite /,/<\/testsuite>/p' "$work/$i/junit.xml"
    else
      # A scenario refused before it ran has no suite of its own: one failed case says why.
      name=$(basename "${files[$i]}")
      why=$(grep -m1 '^qelo-sim:' "$work/$i/log" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g')
      echo "  <testsuite name=\"$name\" tests=\"1\" failures=\"1\"><testcase classname=\"$name\" name=\"run\"><failure message=\"${why:-the twin did not run}\"/></testcase></testsuite>"
    fi
  done
  echo '</testsuites>'
} >"$junit"

printf 'scenarios: %d, passed %d, failed %d, wall %s s; JUnit in %s\n' \
  "${#files[@]}" "$passed" "$failed" "$(seconds $((t1 - t0)))" "$junit"
[ $failed -eq 0 ]
