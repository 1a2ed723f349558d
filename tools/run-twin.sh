#!/usr/bin/env bash
# Installs what is needed, builds, and starts the digital twin on the default machine.
# Extra arguments go to qelo-sim (see qelo-sim --help). The control endpoint, which also serves
# the operator panel, is on 127.0.0.1:8181 unless --control-port says otherwise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh >&2
cmake --preset default >/dev/null
cmake --build --preset default --target qelo-sim qelo_fw_module >&2
control=""
prev=""
for a in "$@"; do
  case "$a" in --control-port=*) control=${a#*=} ;; esac
  [ "$prev" = "--control-port" ] && control=$a
  prev=$a
done
if [ -z "$control" ]; then
  control=8181
  set -- --control-port "$control" "$@"
fi
if [ "$control" = 0 ]; then
  echo "[run-twin] operator panel: the control endpoint's address below" >&2
else
  echo "[run-twin] operator panel: http://127.0.0.1:$control/" >&2
  echo "[run-twin] HTTP endpoint's API reference: http://127.0.0.1:$control/api/" >&2
fi
exec ./build/qelo-sim "$@"
