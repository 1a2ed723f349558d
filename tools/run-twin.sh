#!/usr/bin/env bash
# Installs what is needed, builds, and starts the digital twin on the default machine.
# Extra arguments go to qelo-sim (see qelo-sim --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELO_BUILD_TESTS=OFF >/dev/null
ninja -C build qelo-sim qelo_fw_module >&2
exec ./build/qelo-sim "$@"
