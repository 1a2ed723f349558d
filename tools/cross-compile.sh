#!/usr/bin/env bash
# Compiles every firmware source for the controller's CPU against the platform headers, so that
# nothing host-only or 64-bit-only creeps into firmware code, and prints the footprint.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build-arm}
mkdir -p "$out/include" "$out/firmware-view"
# The JSON stand-in is backed by a header-only library; give the cross compiler that folder only.
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
# Firmware sources see the firmware folders alone (no sim/, twin/, platform/host/, contract/).
fw_dirs=(config core io process protocol comms motion app)
for d in "${fw_dirs[@]}"; do ln -sfn "$top/$d" "$out/firmware-view/$d"; done

CXX=arm-none-eabi-g++
# The Arduino build's own flags for the controller's main core (the mbed_opta board package:
# the variant's cxxflags plus the board's CPU options), as far as the stand-ins allow: its
# defines describe the mbed build, which the stand-ins do not read, and it has no -Werror. The
# Arduino build does not pass -fno-exceptions; these objects keep it, as the emulated target
# (tools/build-target.sh) links them with its own -fno-exceptions objects.
flags=(-mcpu=cortex-m7 -mthumb -mfpu=fpv5-d16 -mfloat-abi=softfp
       -std=gnu++14 -fno-exceptions -fno-rtti -funsigned-char -nostdlib
       -Os -ffunction-sections -fdata-sections -fmessage-length=0 -fomit-frame-pointer
       -Wvla -Wall -Wextra -Werror
       -DARDUINO=10607 -DARDUINO_OPTA -DARDUINO_ARCH_MBED_OPTA -DARDUINO_ARCH_MBED -DCORE_CM7
       -I"$out/firmware-view" -I"$top/platform/include" -isystem "$out/include")

# Every source on every core; a file that fails is named and the others still compile.
compile_one() {
  local rel=$1 obj="$out/obj/${1%.cpp}.o"
  mkdir -p "$(dirname "$obj")"
  rm -f "$obj"
  "$CXX" "${flags[@]}" -c "$top/$rel" -o "$obj" || { echo "cross-compile FAILED: $rel" >&2; return 1; }
}
export -f compile_one
export CXX out top
export QELO_CROSS_FLAGS
QELO_CROSS_FLAGS=$(printf '%q ' "${flags[@]}")
mapfile -t sources < <(cd "$top" && find "${fw_dirs[@]}" -name '*.cpp' 2>/dev/null | sort)
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} bash -c 'eval "flags=($QELO_CROSS_FLAGS)"; compile_one "$1"' _ {} || status=1
objs=()
for rel in "${sources[@]}"; do
  obj="$out/obj/${rel%.cpp}.o"
  [ -f "$obj" ] && objs+=("$obj")
done

if [ ${#objs[@]} -gt 0 ]; then
  arm-none-eabi-size -t "${objs[@]}" | awk '
    NR == 1 { next }
    $6 == "(TOTALS)" { text=$1; data=$2; bss=$3 }
    END { printf "firmware objects for cortex-m7: code (text) %d bytes, static RAM (data+bss) %d bytes (data %d, bss %d)\n", text, data+bss, data, bss }'
fi
exit $status
