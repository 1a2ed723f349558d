#!/usr/bin/env bash
# tools/image-footprint.sh on section listings (objdump -h -w) whose flash and RAM follow from
# the sections' flags: loaded sections in flash, allocated RAM (bss, and data at its run address)
# in RAM, sections that are not allocated in neither.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tool="$top/tools/image-footprint.sh"
fails=0
check() {  # NAME EXPECTED-CODE EXPECTED-DATA EXPECTED-BSS LISTING
  local got want
  got=$(printf '%s\n' "$5" | bash "$tool" -) || { echo "FAIL $1: the tool failed"; fails=$((fails + 1)); return; }
  want=$(printf 'code %d of 1966080 bytes flash .* static RAM %d of 523624 bytes .*data %d, bss %d)' "$2" $(($3 + $4)) "$3" "$4")
  if printf '%s\n' "$got" | grep -Eq "$want"; then
    echo "ok   $1"
  else
    echo "FAIL $1: $got (want $want)"
    fails=$((fails + 1))
  fi
}

head='Idx Name            Size      VMA       LMA       File off  Algn  Flags'
# The image as the linker script lays it out, with the sections that are not allocated.
# Flash: 0x17618 + 0x8 + 0x2c + 0x4d0 = 95768 + 8 + 44 + 1232 = 97052 (not .ARM.attributes'
# 0x2e, nor .comment's, nor the debugging sections'); RAM: data 0x4d0 = 1232, bss 0x16b20 = 92960.
check "image with attributes and debugging" 97052 1232 92960 "$head
  0 .text           00017618  00000000  00000000  00001000  2**6  CONTENTS, ALLOC, LOAD, READONLY, CODE
  1 .ARM.exidx      00000008  00017618  00017618  00018618  2**2  CONTENTS, ALLOC, LOAD, READONLY, DATA
  2 .init_array     0000002c  00017620  00017620  00018620  2**2  CONTENTS, ALLOC, LOAD, DATA
  3 .data           000004d0  20000000  00017650  00019000  2**3  CONTENTS, ALLOC, LOAD, DATA
  4 .bss            00016b20  200004d0  00017b20  000194d0  2**3  ALLOC
  5 .comment        00000026  00000000  00000000  000194d0  2**0  CONTENTS, READONLY
  6 .ARM.attributes 0000002e  00000000  00000000  000194f6  2**0  CONTENTS, READONLY
  7 .debug_info     0003cd96  00000000  00000000  00019524  2**0  CONTENTS, READONLY, DEBUGGING, OCTETS"

# Code copied to RAM to run there counts in both (flash 0x1000 + 0x200 = 4608, RAM 0x200 = 512);
# a second uninitialised RAM section adds to bss (0x100 + 0x80 = 384).
check "code run from RAM, two bss sections" 4608 512 384 "$head
  0 .text           00001000  00000000  00000000  00001000  2**2  CONTENTS, ALLOC, LOAD, READONLY, CODE
  1 .ramfunc        00000200  20000000  00001000  00002000  2**2  CONTENTS, ALLOC, LOAD, READONLY, CODE
  2 .bss            00000100  20000200  00001200  00002200  2**2  ALLOC
  3 .noinit         00000080  20000300  00001200  00002200  2**2  ALLOC
  4 .ARM.attributes 0000002e  00000000  00000000  00002200  2**0  CONTENTS, READONLY"

# A listing without an allocated section is no image: an error, not a footprint of 0.
if printf '%s\n' "$head" "  0 .comment 00000026 00000000 00000000 000194d0 2**0 CONTENTS, READONLY" |
  bash "$tool" - >/dev/null 2>&1; then
  echo "FAIL no allocated section: the tool printed a footprint"
  fails=$((fails + 1))
else
  echo "ok   no allocated section"
fi
[ $fails -eq 0 ]
