#!/usr/bin/env bash
# Runs the operator panel's browser tests: headless Chromium (Debian's) against a twin built in
# BUILD_DIR (default build/). --screenshot FILE also saves the page as the tests leave it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
shot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) shot=$(realpath -m "$2"); shift 2 ;;
    *) build=$(realpath -m "$1"); shift ;;
  esac
done
cd "$top/panel"
[ -f node_modules/.package-lock.json ] || npm ci --no-audit --no-fund
QELO_SIM="$build/qelo-sim" QELO_PANEL_SCREENSHOT="$shot" node --test tests/
