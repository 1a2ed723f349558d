#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once normally, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; also the controller cross-compile and the
# formatting check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
jobs=$(nproc)

echo "== formatting"
files=$(git ls-files '*.cpp' '*.h' '*.hpp' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $files

echo "== controller cross-compile"
bash tools/cross-compile.sh "$top/build-arm"
bash tools/cross-check-json.sh

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== operator panel in the browser"
bash tools/browser-test.sh build

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELO_SANITIZE=ON -DQELO_BUILD_BENCH=OFF >/dev/null
ninja -C build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure
