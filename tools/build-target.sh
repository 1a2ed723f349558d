#!/usr/bin/env bash
# Builds the controller image for the emulated Cortex-M7 (qemu-system-arm -M mps2-an500): the
# firmware objects as tools/cross-compile.sh compiles them, the target platform layer
# (platform/target/), the platform's target-neutral parts and the twin's table of accessors,
# linked with nano newlib. Prints the image's code and RAM against the controller's budget.
#   tools/build-target.sh [OUT_DIR [CROSS_DIR]]
# The image is OUT_DIR/qelo-target.elf (default build-target/). CROSS_DIR: the output folder of a
# finished tools/cross-compile.sh run, whose firmware objects (same flags) are linked as they are.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build-target}
cross=${2:-}
mkdir -p "$out/include" "$out/firmware-view" "$out/obj"
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
fw_dirs=(config core io process protocol comms motion app)
for d in "${fw_dirs[@]}"; do ln -sfn "$top/$d" "$out/firmware-view/$d"; done
# The table of accessors includes its own folder by the repository's name.
ln -sfn "$top/contract" "$out/firmware-view/contract"

CXX=(arm-none-eabi-g++)
command -v ccache >/dev/null && CXX=(ccache arm-none-eabi-g++)
cpu=(-mcpu=cortex-m7 -mthumb -mfpu=fpv5-d16 -mfloat-abi=softfp)
flags=("${cpu[@]}" -std=gnu++14 -fno-exceptions -fno-rtti -funsigned-char
       -Os -ffunction-sections -fdata-sections -Wall -Wextra -Werror
       -I"$out/firmware-view" -I"$top/platform/include" -isystem "$out/include")

srcs=()
while IFS= read -r s; do srcs+=("$s"); done < <(cd "$top" && find "${fw_dirs[@]}" -name '*.cpp' | sort)
srcs+=(contract/firmware_exports.cpp platform/src/print.cpp platform/src/tic.cpp
      platform/src/serial_console.cpp platform/src/wire_buffer.cpp platform/src/opta/handles.cpp)
while IFS= read -r s; do srcs+=("$s"); done < <(cd "$top" && find platform/target -name '*.cpp' | sort)

compile() {
  local rel=$1 obj="$out/obj/${1%.cpp}.o"
  [ -n "$cross" ] && [ -f "$cross/obj/${1%.cpp}.o" ] && return 0
  mkdir -p "$(dirname "$obj")"
  if [ ! -e "$obj" ] || [ "$top/$rel" -nt "$obj" ] || [ -n "$(find "$top/platform/include" "$top/platform/target" "${fw_dirs[@]/#/$top/}" -name '*.h*' -newer "$obj" -print -quit)" ]; then
    local extra=()
    case $rel in platform/target/*) extra=(-I"$top/platform/target");; esac
    "${CXX[@]}" "${flags[@]}" "${extra[@]}" -c "$top/$rel" -o "$obj" || { echo "build-target: FAILED $rel" >&2; return 1; }
  fi
}
status=0
for s in "${srcs[@]}"; do
  compile "$s" &
  # two at a time: the machine is shared
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
[ $status -eq 0 ] || exit 1

objs=()
for s in "${srcs[@]}"; do
  if [ -n "$cross" ] && [ -f "$cross/obj/${s%.cpp}.o" ]; then
    objs+=("$cross/obj/${s%.cpp}.o")
  else
    objs+=("$out/obj/${s%.cpp}.o")
  fi
done
# Nano newlib leaves floating point out of printf/scanf unless asked: the firmware prints and reads
# numbers with them.
arm-none-eabi-g++ "${cpu[@]}" -nostartfiles --specs=nano.specs -Wl,--gc-sections \
  -u _printf_float -u _scanf_float -T "$top/platform/target/linker.ld" \
  -Wl,-Map="$out/qelo-target.map" "${objs[@]}" -o "$out/qelo-target.elf"

bash "$top/tools/image-footprint.sh" "$out/qelo-target.elf"
