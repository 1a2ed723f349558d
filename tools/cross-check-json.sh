#!/usr/bin/env bash
# Compiles tools/json-api-check.cpp, which uses the whole JSON API, in the firmware dialect for
# the host and for the controller's CPU (Cortex-M7, newlib). The cross compile sees only the
# backing library's headers: a scratch include directory holds a symlink to them, never all of
# /usr/include.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
nlohmann_dir="${NLOHMANN_INCLUDE:-/usr/include/nlohmann}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/include"
ln -s "$nlohmann_dir" "$scratch/include/nlohmann"

fw_flags=(-std=gnu++14 -fno-exceptions -fno-rtti -funsigned-char -Wall -Wextra -Werror)
src="$root/tools/json-api-check.cpp"

g++ "${fw_flags[@]}" -I"$root/platform/include" -c "$src" -o "$scratch/host.o"
echo "host (gnu++14, firmware flags): ok"

# -Wno-psabi only silences GCC's notes about an ABI change of GCC 7.1 on ARM.
arm-none-eabi-g++ -mcpu=cortex-m7 -mthumb -mfpu=fpv5-d16 -mfloat-abi=softfp "${fw_flags[@]}" \
  -Wno-psabi -I"$root/platform/include" -I"$scratch/include" -c "$src" -o "$scratch/arm.o"
echo "arm-none-eabi (cortex-m7): ok"
