#!/usr/bin/env bash
# Builds the fuzz targets if needed (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# one of them for SECONDS, printing how many executions it made.
#   tools/fuzz.sh TARGET SECONDS     TARGET: intake command http_request motion_line
#                                            machine_file scenario_file control_request, or "all"
# Environment: QELO_FUZZ_BUILD (build dir, default build-asan), QELO_FUZZ_WORK (where the
# growing corpus and any crash files go, default <build>/fuzz-work), QELO_FUZZ_JOBS (build jobs),
# QELO_FUZZ_NO_BUILD=1 (run the target as built, e.g. while another build runs in the same dir).
# Exits non-zero on any crash, leak, timeout or sanitizer report.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
targets=(intake command http_request motion_line machine_file scenario_file control_request)
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS   (TARGET: ${targets[*]} | all)" >&2
  exit 2
fi
target=$1
seconds=$2
build=${QELO_FUZZ_BUILD:-build-asan}
work=${QELO_FUZZ_WORK:-$top/$build/fuzz-work}

if [ "$target" = all ]; then
  for t in "${targets[@]}"; do bash "$0" "$t" "$seconds"; done
  exit 0
fi
case " ${targets[*]} " in *" $target "*) ;; *)
  echo "unknown target '$target' (${targets[*]})" >&2
  exit 2
  ;;
esac

if [ -n "${QELO_FUZZ_NO_BUILD:-}" ]; then
  :
elif [ ! -f "$build/build.ninja" ] || ! grep -q '^QELO_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake --preset fuzz -B "$build" >/dev/null
fi
[ -n "${QELO_FUZZ_NO_BUILD:-}" ] ||
  cmake --build "$build" -j "${QELO_FUZZ_JOBS:-$(nproc)}" --target "fuzz_$target" >/dev/null

case $target in
  intake | command | motion_line) dict=fuzz/protocol.dict ;;
  http_request) dict=fuzz/http.dict ;;
  *) dict=fuzz/twin.dict ;;
esac
# Framing faults show within a few lines; longer inputs only slow the search down.
maxlen=4096
[ "$target" = intake ] && maxlen=1024
# The corpus grows in the work dir; the repository's seeds (and for the JSON targets the
# JSONTestSuite files) are read only.
seeds=(fuzz/corpus/"$target")
case $target in
  intake | command | motion_line | control_request) seeds+=(tests/host/platform/json/jsontestsuite/test_parsing) ;;
esac
mkdir -p "$work/corpus/$target" "$work/crashes"
log="$work/$target.log"

set +e
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -dict="$dict" -max_len=$maxlen \
  -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/$target-" \
  "$work/corpus/$target" "${seeds[@]}" >"$log" 2>&1
rc=$?
set -e
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_$target: ${runs:-0} executions in ${seconds} s, exit $rc"
if [ $rc -ne 0 ]; then
  grep -E 'ERROR|runtime error|SUMMARY|Test unit written|deadly signal|Timeout' "$log" | head -20 >&2
  echo "full log: $log" >&2
  exit 1
fi
