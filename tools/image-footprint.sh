#!/usr/bin/env bash
# The controller image's flash and static RAM against the controller's budget, from its section
# headers:
#   tools/image-footprint.sh IMAGE.elf
#   arm-none-eabi-objdump -h -w IMAGE.elf | tools/image-footprint.sh -
# A section's flags decide where it counts: what is loaded (ALLOC and LOAD) is stored in flash,
# code, tables and the initial values of data alike; what is allocated in RAM (ALLOC without
# LOAD, or loaded at another address than it runs at) takes RAM: data and bss. Sections that are
# not allocated (.ARM.attributes, .comment, debugging) are in neither.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: image-footprint.sh IMAGE.elf | -" >&2; exit 2; }
if [ "$1" = - ]; then
  listing=$(cat)
else
  listing=$(arm-none-eabi-objdump -h -w "$1")
fi
awk '
  function hex(t,  i, n) {
    n = 0
    t = tolower(t)
    for (i = 1; i <= length(t); i++) n = n * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
    return n
  }
  # Idx Name Size VMA LMA File-off Algn Flags
  $1 ~ /^[0-9]+$/ && NF >= 8 {
    alloc = load = 0
    for (i = 8; i <= NF; i++) {
      f = $i
      sub(/,$/, "", f)
      if (f == "ALLOC") alloc = 1
      if (f == "LOAD") load = 1
    }
    if (!alloc) next
    size = hex($3)
    sections++
    if (load) {
      flash += size
      if ($4 != $5) data += size
    } else {
      bss += size
    }
  }
  END {
    if (!sections) { print "image-footprint: no allocated section in the listing" > "/dev/stderr"; exit 1 }
    printf "target image: code %d of 1966080 bytes flash (%.1f %%), static RAM %d of 523624 bytes (%.1f %%; data %d, bss %d), stack 32768 bytes\n",
           flash, 100 * flash / 1966080, data + bss, 100 * (data + bss) / 523624, data, bss
  }' <<<"$listing"
