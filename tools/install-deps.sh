#!/usr/bin/env bash
# Installs everything the build, the tests and the cross-compile need (Debian, as root).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      nlohmann-json3-dev libyaml-cpp-dev gnuplot-nox
      gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi
      libcpp-httplib-dev libcli11-dev libceres-dev
      clang-format python3 python3-jsonschema python3-yaml curl nodejs chromium
      clang-14 libclang-rt-14-dev clang-19 llvm-19 libclang-rt-19-dev python3-clang-19
      wrk valgrind qemu-system-arm parallel
      openssh-server openssh-client iproute2 rsync perl libnlopt-cxx-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm comes with some builds of nodejs and as a package of its own with Debian's.
if ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends npm
fi
# The operator panel's libraries (uPlot; playwright-core for its browser tests), as locked.
panel="$(cd "$(dirname "$0")/.." && pwd)/panel"
if [ ! -f "$panel/node_modules/.package-lock.json" ] ||
   [ "$panel/package-lock.json" -nt "$panel/node_modules/.package-lock.json" ]; then
  (cd "$panel" && npm ci --no-audit --no-fund)
fi
# The OpenAPI linter of CI (@redocly/cli) and the browser build of the API reference page (Redoc),
# as locked; no install scripts run.
openapi="$(cd "$(dirname "$0")/.." && pwd)/tools/openapi"
if [ ! -f "$openapi/node_modules/.package-lock.json" ] ||
   [ "$openapi/package-lock.json" -nt "$openapi/node_modules/.package-lock.json" ]; then
  (cd "$openapi" && REDOCLY_TELEMETRY=off npm ci --no-audit --no-fund --ignore-scripts)
fi
