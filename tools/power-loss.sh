#!/usr/bin/env bash
# Power-loss stress: ROUNDS (default 10000) rounds of settings writes cut by SIGKILL or a power
# cycle, each followed by a check of every stored record. Builds the twin first if needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-10000}
build=${QELO_BUILD_DIR:-$top/build}
if [ ! -x "$build/qelo-sim" ]; then
  (cd "$top" && cmake --preset default -B "$build" >/dev/null)
  cmake --build "$build" --target qelo-sim qelo_fw_module
fi
exec python3 "$top/tools/power_loss.py" "$build/qelo-sim" "$rounds" ${QELO_SEED:+--seed "$QELO_SEED"}
