#!/usr/bin/env bash
# Plays scenarios on the controller image on the emulated Cortex-M7 and on the host firmware, on
# the virtual clock with bus-timed scans: each must pass its expectations on the target, and its
# trend must be byte for byte the host firmware's (docs/target.md lists the known differences).
#   tools/target-check.sh [BUILD_DIR] [SCENARIO...]   (default build/, docs/scenarios/*.yaml)
# Builds the image first (tools/build-target.sh into BUILD_DIR/target). One line per scenario
# with its wall time on the target.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
[ $# -eq 0 ] && set -- "$top"/docs/scenarios/*.yaml
sim="$build/qelo-sim"
[ -x "$sim" ] || { echo "target-check: no twin at $sim" >&2; exit 2; }
bash "$top/tools/build-target.sh" "$build/target" "${QELO_CROSS_DIR:-}" | grep "target image" || exit 2
image="$build/target/qelo-target.elf"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
t_all=$(date +%s%N)
for f in "$@"; do
  name=$(basename "$f" .yaml)
  for fw in host target; do
    args=()
    [ $fw = target ] && args=(--firmware "$image")
    t0=$(date +%s%N)
    "$sim" "${args[@]}" --scenario "$f" --serial none --http 127.0.0.1:0 --no-progress \
      --kv-dir "$work/$name-$fw-kv" --trend "$work/$name-$fw.csv" \
      >"$work/$name-$fw.out" 2>"$work/$name-$fw.log"
    echo $? >"$work/$name-$fw.rc"
    t1=$(date +%s%N)
  done
  wall=$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.1f", n / 1e9 }')
  verdict=PASS
  why=""
  if [ "$(cat "$work/$name-target.rc")" != 0 ]; then
    verdict=FAIL why="failed on the target"
  elif ! cmp -s "$work/$name-host.csv" "$work/$name-target.csv"; then
    verdict=FAIL why="trend differs from the host firmware's"
  fi
  printf '%s %-28s target wall %6s s %s\n' "$verdict" "$name" "$wall" "$why"
  if [ $verdict = FAIL ]; then
    status=1
    grep -E '^\[twin\] FAIL|target stopped|does not answer' "$work/$name-target.log" | sed 's/^/    /'
    diff "$work/$name-host.csv" "$work/$name-target.csv" | head -6 | sed 's/^/    /'
  fi
  sed -n 's/^\[twin\] target stack/    target stack/p' "$work/$name-target.log"
done
echo "target-check: $(awk -v n=$(($(date +%s%N) - t_all)) 'BEGIN { printf "%.1f", n / 1e9 }') s in all"
exit $status
