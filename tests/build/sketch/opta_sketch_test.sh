#!/usr/bin/env bash
# The Arduino layout of the firmware (tools/opta-sketch.sh) holds every firmware source and
# header at its own include path, and nothing host-only; its sketch and profile are complete.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$(mktemp -d)}
rm -rf "$out"
QELO_SKETCH_LAYOUT_ONLY=1 bash "$top/tools/opta-sketch.sh" "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
src="$out/libraries/QeloFirmware/src"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

fw_dirs=(config core io process protocol comms motion app)
# Every firmware source and header is there, unchanged.
n=0
while IFS= read -r f; do
  n=$((n + 1))
  cmp -s "$top/$f" "$src/$f" || bad "missing or changed in the sketch library: $f"
done < <(cd "$top" && find "${fw_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ "$n" -gt 0 ] || bad "no firmware files found"

# Nothing else: only the firmware folders and the library's own header.
while IFS= read -r f; do
  case "$f" in
    QeloFirmware.h) ;;
    config/* | core/* | io/* | process/* | protocol/* | comms/* | motion/* | app/*)
      [ -f "$top/$f" ] || bad "not a firmware file: $f" ;;
    *) bad "not a firmware file: $f" ;;
  esac
done < <(cd "$src" && find . -type f | sed 's|^\./||' | sort)

# No host-only header is named anywhere, and every quoted include resolves inside the library.
while IFS=: read -r file line; do
  inc=$(echo "$line" | sed -E 's/.*#include[[:space:]]*"([^"]+)".*/\1/')
  [ -f "$src/$inc" ] || bad "$file includes \"$inc\", which the library does not hold"
done < <(cd "$src" && grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sed 's|^\./||')
if grep -rnE '#[[:space:]]*include[[:space:]]*[<"](platform/host|sim/|twin/|contract/|tests?/|support/)' "$src"; then
  bad "a host-only header is included"
fi

# The sketch brings the library in and defines nothing of its own; the profile pins everything.
ino="$out/QeloController/QeloController.ino"
[ -f "$ino" ] || bad "no sketch file"
grep -q '^#include <QeloFirmware.h>' "$ino" || bad "the sketch does not include the firmware"
grep -qE '^[^/]*\b(setup|loop)[[:space:]]*\(' "$ino" && bad "the sketch defines setup/loop itself"
yaml="$out/QeloController/sketch.yaml"
for want in "fqbn: arduino:mbed_opta:opta" "platform: arduino:mbed_opta (4.6.0)" \
  "- ArduinoJson (7.4.3)" "- Arduino_Opta_Blueprint (0.2.9)" "- Tic (2.2.0)" \
  "- dir: ../libraries/QeloFirmware" "default_profile: opta"; do
  grep -qF -- "$want" "$yaml" || bad "sketch.yaml lacks: $want"
done
# The library's folder is named relative to the sketch, so the laid-out folder can move.
grep -qF "$out" "$yaml" && bad "sketch.yaml names an absolute path: $(grep -F "$out" "$yaml")"
[ -d "$out/QeloController/../libraries/QeloFirmware/src" ] || bad "dir: does not lead to the library"
# The closing text gives the same commands as docs/controller.md.
for want in "arduino-cli core update-index" "arduino-cli lib update-index" \
  "arduino-cli compile --profile opta --build-path" "arduino-cli upload --profile opta" "--input-dir"; do
  grep -qF -- "$want" "$out.log" || bad "no \"$want\" in the instructions without arduino-cli"
  grep -qF -- "$want" "$top/docs/controller.md" || bad "docs/controller.md lacks \"$want\""
done

[ $fail -eq 0 ] && echo "opta sketch: $n firmware files laid out, nothing host-only"
exit $fail
