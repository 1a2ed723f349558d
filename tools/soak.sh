#!/usr/bin/env bash
# Soak run: DAYS (default 30) of controller time on the virtual clock across the millis()
# wrap-around, a command a controller second over serial and HTTP. Builds the twin if needed.
# QELO_SOAK_SPEED sets the pace (controller ms per wall ms, default 30).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
days=${1:-30}
build=${QELO_BUILD_DIR:-$top/build}
if [ ! -x "$build/qelo-sim" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" qelo-sim qelo_fw_module
fi
exec python3 "$top/tools/soak.py" "$build/qelo-sim" --days "$days" --speed "${QELO_SOAK_SPEED:-30}"
