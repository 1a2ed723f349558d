#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once normally, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (built with clang), a short run of every fuzz
# target; also the controller cross-compile and the formatting check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
jobs=$(nproc)
# Each stage says when it starts, in seconds since the start, so the slow ones are seen.
stage() { echo "== $* (at ${SECONDS} s)"; }

stage "formatting"
files=$(git ls-files '*.cpp' '*.h' '*.hpp' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $files

stage "controller cross-compile"
bash tools/cross-compile.sh "$top/build-arm"
stage "Arduino sketch of the firmware (laid out only; docs/controller.md builds it)"
QELO_SKETCH_LAYOUT_ONLY=1 bash tools/opta-sketch.sh "$top/build/opta-sketch"
bash tools/cross-check-json.sh

stage "build and test"
# Build configurations: CMakePresets.json ("ci": the default build without debug information,
# which no test reads, and the tests' own sources at -O1; both take compile time, not checks).
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
# The scenario library runs once, below, as a batch with one JUnit file (the preset leaves it out).
ctest --preset ci -j "$jobs"

stage "scenario library"
QELO_SIM="$top/build/qelo-sim" QELO_JUNIT="$top/build/scenario-results.xml" \
  bash tools/run-scenarios.sh docs/scenarios

stage "scenarios on the controller image (emulated Cortex-M7), their trends against the host firmware's"
# The library's four shortest scenarios (12 min of controller time: a sensor period refused, a
# watchdog restart, the print bar's drivers and actuators over I2C, a power cut), about 3 min on
# a loaded 2-core machine; the whole library (about two hours of controller time) is played with
# tools/target-check.sh outside CI (docs/target.md). The firmware objects are the cross-compile's
# above.
QELO_CROSS_DIR="$top/build-arm" bash tools/target-check.sh build \
  docs/scenarios/refused-sensor-period.yaml docs/scenarios/reboot.yaml \
  docs/scenarios/print-bar-sequences.yaml docs/scenarios/power-cut.yaml

stage "a short random fault campaign (36 seeds of 6 controller minutes; under a minute on 2 cores)"
QELO_SIM="$top/build/qelo-sim" QELO_CAMPAIGN_DIR="$top/build/campaign-results" \
  QELO_SHRINK_TRIALS=60 bash tools/campaign.sh 36 0.1

stage "benchmark, once and short (proves it runs; no time is asserted)"
bash tools/bench.sh --short build

stage "every test binary run directly, shuffled"
# Each test must start from power-up values however it is run, not only one per process as ctest
# runs them: every binary once as a whole, in random order (the seed is printed).
find build -maxdepth 1 -name 'test_*' -type f -executable | xargs -P "$jobs" -I{} sh -c \
  '{} --gtest_shuffle >{}.shuffled.log 2>&1 || { cat {}.shuffled.log; echo "FAILED: {}"; exit 1; }'

stage "a fixed sample of firmware mutants, each killed by its folder's unit tests (docs/test-strength.md)"
# Each mutant is put into the checkout, built and tested, and taken out again; the build is
# brought back to the unmutated sources before the next stage.
bash tools/mutate.sh ci build

stage "operator panel in the browser"
bash tools/browser-test.sh build

stage "build and test under AddressSanitizer and UndefinedBehaviorSanitizer (clang), with the fuzz targets"
# The sanitizer build uses clang, so the project is proven to build with both compilers, and the
# same build gives the libFuzzer targets.
# Line tables are enough for the sanitizers' reports (file and line of every frame).
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

stage "fuzz every target briefly"
for t in intake command http_request motion_line machine_file scenario_file control_request; do
  QELO_FUZZ_WORK="$top/build-asan/fuzz-ci" bash tools/fuzz.sh "$t" "${QELO_CI_FUZZ_SECONDS:-12}"
done
stage "nothing of this checkout left running"
# Every test and tool stops what it started: a twin left behind would hold a core and a port.
left=$(pgrep -af "^($top/build|$top/build-asan)/" || true)
if [ -n "$left" ]; then
  echo "$left"
  echo "FAILED: programs of this checkout still run after the tests" >&2
  exit 1
fi
stage "all passed"
