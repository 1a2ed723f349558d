#!/usr/bin/env bash
# Lints docs/openapi.json with Redocly's CLI (tools/openapi/, installed from its package-lock by
# tools/install-deps.sh), offline: telemetry and the update check are off, and where the system
# allows it the lint runs in a network namespace of its own, which has no network at all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/tools/openapi"
cli="$dir/node_modules/@redocly/cli/bin/cli.js"
if [ ! -f "$cli" ]; then
  echo "openapi-lint: $cli is missing; install it with: cd tools/openapi && npm ci --ignore-scripts" \
       "(or bash tools/install-deps.sh)" >&2
  exit 1
fi
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true
run=(node "$cli" lint --config "$dir/redocly.yaml" --format stylish "${1:-$top/docs/openapi.json}")
if unshare -rn true 2>/dev/null; then
  exec unshare -rn "${run[@]}"
fi
exec "${run[@]}"
