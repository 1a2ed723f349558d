#!/usr/bin/env bash
# Lays the firmware out as the Arduino build wants it, for a real controller (Arduino Opta, main
# core), and builds it when arduino-cli is installed:
#
#   <out>/QeloController/QeloController.ino      the sketch: setup() and loop() are the firmware's
#   <out>/QeloController/sketch.yaml             arduino-cli profile: board package and libraries
#   <out>/libraries/QeloFirmware/src/<folder>/   the firmware folders, include paths unchanged
#
# Usage: tools/opta-sketch.sh [out-dir]        (default: build/opta-sketch)
# With QELO_SKETCH_LAYOUT_ONLY=1 it only lays the sketch out (CI), even where arduino-cli is.
# docs/controller.md describes the whole way to a running controller.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/opta-sketch}

# Pinned versions (docs/controller.md names the same).
board_package="arduino:mbed_opta"
board_version="4.6.0"
fqbn="arduino:mbed_opta:opta"
libraries=("ArduinoJson (7.4.3)" "Arduino_Opta_Blueprint (0.2.9)" "Tic (2.2.0)")
# The board's limits for the main core in the default flash split (2 MB M7).
flash_limit=1966080
ram_limit=523624

fw_dirs=(config core io process protocol comms motion app)
sketch="$out/QeloController"
lib="$out/libraries/QeloFirmware"

rm -rf "$sketch" "$lib"
mkdir -p "$sketch" "$lib/src"
mkdir -p "$out/libraries"
out=$(cd "$out" && pwd)
sketch="$out/QeloController"
lib="$out/libraries/QeloFirmware"

# The firmware folders as they are: only sources and headers, nothing else that may lie there.
for d in "${fw_dirs[@]}"; do
  (cd "$top" && find "$d" -type f \( -name '*.cpp' -o -name '*.h' \)) | while IFS= read -r f; do
    mkdir -p "$lib/src/$(dirname "$f")"
    cp "$top/$f" "$lib/src/$f"
  done
done

cat >"$lib/library.properties" <<'EOF'
name=QeloFirmware
version=1.0.0
author=QELO
maintainer=QELO
sentence=Controller firmware of the four-station fluid supply.
paragraph=Laid out by tools/opta-sketch.sh from the repository's firmware folders.
category=Device Control
url=https://example.invalid/qelo
architectures=mbed,mbed_opta
depends=ArduinoJson, Arduino_Opta_Blueprint, Tic
includes=QeloFirmware.h
EOF

cat >"$lib/src/QeloFirmware.h" <<'EOF'
// The controller firmware as an Arduino library: its setup() and loop() are the sketch's.
#pragma once

#include "app/controller.h"
EOF

cat >"$sketch/QeloController.ino" <<'EOF'
// Controller firmware of the four-station fluid supply. setup() and loop() are the firmware's
// own (app/controller.cpp, in the QeloFirmware library); this sketch only brings it in.
#include <QeloFirmware.h>
EOF

{
  echo "# arduino-cli build profile, written by tools/opta-sketch.sh."
  echo "profiles:"
  echo "  opta:"
  echo "    notes: Arduino Opta, main core (M7), default flash split"
  echo "    fqbn: $fqbn"
  echo "    platforms:"
  echo "      - platform: $board_package ($board_version)"
  echo "    libraries:"
  for l in "${libraries[@]}"; do echo "      - $l"; done
  # Relative to the sketch folder (arduino-cli 1.3.0 and later resolve it so), so that the
  # laid-out folder can be moved or copied to another machine as a whole.
  echo "      - dir: ../libraries/QeloFirmware"
  echo "default_profile: opta"
} >"$sketch/sketch.yaml"

count=$(find "$lib/src" -name '*.cpp' | wc -l)
echo "[opta-sketch] sketch laid out in $sketch ($count firmware sources in $lib)"

if [ "${QELO_SKETCH_LAYOUT_ONLY:-0}" = 1 ] || ! command -v arduino-cli >/dev/null 2>&1; then
  cat <<EOF
[opta-sketch] the sketch was not built (arduino-cli is not installed, or only the layout was
asked for). To build it (see docs/controller.md), install arduino-cli 1.3.0 or later
(https://arduino.github.io/arduino-cli/), then:
  arduino-cli core update-index
  arduino-cli lib update-index
  arduino-cli compile --profile opta --build-path "$out/build" "$sketch"
The profile fetches $board_package $board_version and the libraries it names. To upload
over USB: arduino-cli upload --profile opta -p <port> --input-dir "$out/build" "$sketch"
EOF
  exit 0
fi

build="$out/build"
arduino-cli compile --profile opta --build-path "$build" "$sketch"
elf=$(find "$build" -maxdepth 1 -name '*.elf' | head -1)
# Flash holds code and the initial values of data; RAM holds data and bss (heap and stacks
# come out of the rest).
arm-none-eabi-size "$elf" | awk -v flash="$flash_limit" -v ram="$ram_limit" 'NR == 2 {
  printf "[opta-sketch] flash %d of %d bytes (%.1f%%), static RAM %d of %d bytes (%.1f%%)\n",
         $1 + $2, flash, 100 * ($1 + $2) / flash, $2 + $3, ram, 100 * ($2 + $3) / ram
}'
