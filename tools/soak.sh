#!/usr/bin/env bash
# Soak run: DAYS (default 30) of controller time on the virtual clock across the millis() wrap-around,
# a command a controller second over serial and HTTP (tools/soak/, qelo-soak). Builds what it needs.
# QELO_SOAK_SCAN_MS sets the twin's --scan-ms (default bus: bus-timed scans).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
days=${1:-30}
build=${QELO_BUILD_DIR:-$top/build}
if [ ! -x "$build/qelo-sim" ] || [ ! -x "$build/qelo-soak" ]; then
  (cd "$top" && cmake --preset default -B "$build" >/dev/null)
  cmake --build "$build" --target qelo-sim qelo_fw_module qelo-soak
fi
exec "$build/qelo-soak" "$build/qelo-sim" --days "$days" --scan-ms "${QELO_SOAK_SCAN_MS:-bus}"
