#!/usr/bin/env bash
# The controller image's heap peak and stack high-water mark on the emulated Cortex-M7, per
# report group: each run starts the image afresh, lets it scan for 2 s, sends one line on the
# serial port ({"GET":"ALL"}, {"GET":"OP_SETTINGS"}, ...) or one HTTP request, and scans 2 s
# more; the twin prints the image's peaks when it ends. The first run sends nothing: start-up
# and scans alone.
#   tools/target-heap.sh [BUILD_DIR]      (default build/; builds the image into BUILD_DIR/target)
# The peaks are the image's own (nano newlib's _sbrk records the highest break, the painted
# stack its deepest word), with the host's stand-in of the JSON library that the image links.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
sim="$build/qelo-sim"
[ -x "$sim" ] || { echo "target-heap: no twin at $sim" >&2; exit 2; }
bash "$top/tools/build-target.sh" "$build/target" | grep 'target image'
image="$build/target/qelo-target.elf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What each run sends: "serial LINE", or "http COMMAND" (the command as the body of a POST /json).
asks=('' 'serial {"GET":"Pressure1_STATE"}' 'serial {"GET":"ALL"}' 'serial {"GET":"OP_SETTINGS"}'
  'serial {"GET":"STN_SETTINGS"}' 'serial {"GET":"INI_SETTINGS"}' 'serial {"GET":"SYS_SETTINGS"}'
  'serial {"GET":"PB_STATES"}' 'serial {"Pressure1_SETPOINT":20}' 'http {"GET":"ALL"}'
  'http {"GET":"OP_SETTINGS"}')
n=0
for ask in "${asks[@]}"; do
  n=$((n + 1))
  f="$work/ask-$n.yaml"
  {
    echo "end: 4s"
    case $ask in
      serial\ *) printf "events:\n  - at: 2s\n    send: '%s'\n" "${ask#serial }" ;;
      http\ *) printf "events:\n  - at: 2s\n    http: '%s'\n" "${ask#http }" ;;
      *) echo "events: []" ;;
    esac
  } >"$f"
  "$sim" --firmware "$image" --scenario "$f" --serial none --http 127.0.0.1:0 --no-progress \
    --kv-dir "$work/kv-$n" >/dev/null 2>"$work/ask-$n.log" || {
    echo "target-heap: the run with ${ask:-nothing sent} failed:" >&2
    tail -5 "$work/ask-$n.log" >&2
    exit 1
  }
  case $ask in http\ *) grep -q '^\[twin\] http reply to .*200 OK' "$work/ask-$n.log" || {
    echo "target-heap: no reply to $ask" >&2
    exit 1
  } ;; esac
  read -r s h < <(sed -n 's/^\[twin\] target stack high-water mark \([0-9]*\) of [0-9]* bytes, heap peak \([0-9]*\) bytes/\1 \2/p' "$work/ask-$n.log")
  printf '%-37s heap peak %6s bytes, stack high-water mark %5s bytes\n' "${ask:-(nothing sent)}" "${h:-?}" "${s:-?}"
done
