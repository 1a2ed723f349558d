#!/usr/bin/env bash
# Statement, branch and MC/DC coverage of the firmware over ctest and the scenario library
# (clang 19's source-based coverage; docs/test-strength.md shows and reads the figures).
#
#   tools/coverage.sh [OUT]        # default build-cov/coverage
#
# Builds the "coverage" preset (build-cov/: the firmware objects instrumented, everything else
# plain), runs every ctest test and then the scenario library with the safety checks, merges the
# raw profiles and writes to OUT:
#   summary.txt     per firmware file: regions, functions, lines, branches, MC/DC conditions
#   summary.json    the same, as llvm-cov's JSON export summary
#   table.md        per file and per folder: statements, branches, MC/DC (docs/test-strength.md)
#   decisions/*.txt every decision of the safety code with its MC/DC test vectors
#   html/           the annotated sources
# Not part of CI (the build, then about 20 s on 15 cores); the figures are in docs/test-strength.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
out=${1:-$top/build-cov/coverage}
jobs=$(nproc)
llvm_profdata=${LLVM_PROFDATA:-llvm-profdata-19}
llvm_cov=${LLVM_COV:-llvm-cov-19}
for t in clang++-19 "$llvm_profdata" "$llvm_cov"; do
  command -v "$t" >/dev/null || { echo "coverage.sh: $t is missing (tools/install-deps.sh installs it)" >&2; exit 2; }
done

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs"
bld=$top/build-cov
prof=$bld/profiles
rm -rf "$prof" "$out"
mkdir -p "$prof" "$out/decisions"
# One raw profile per process (%p), merged online (%1m) so that every reload of the firmware
# module after a restart adds its counts to its process's file instead of overwriting them.
# (Binaries built from the same objects share a layout signature, so a pool shared between
# processes would mix different binaries' counters.)
export LLVM_PROFILE_FILE="$prof/%p-%1m.profraw"
ctest --test-dir "$bld" -j "$jobs" -LE '^scenario$' --output-on-failure
QELO_SIM="$bld/qelo-sim" QELO_JUNIT="$bld/scenario-results.xml" bash tools/run-scenarios.sh docs/scenarios
unset LLVM_PROFILE_FILE

"$llvm_profdata" merge -sparse "$prof"/*.profraw -o "$bld/firmware.profdata"
objects=("$bld/libqelo_fw.so")
for b in "$bld"/test_*; do
  [ -f "$b" ] && [ -x "$b" ] && objects+=(-object "$b")
done
# Firmware files only: the platform stand-ins' headers are compiled into the firmware's objects
# but are not the firmware. Headers are reached through the build's firmware view.
ignore='(^|/)platform/|/usr/'
common=(-instr-profile="$bld/firmware.profdata" -ignore-filename-regex="$ignore"
        -path-equivalence="$bld/firmware-view,$top")
"$llvm_cov" report "${objects[@]}" "${common[@]}" --show-branch-summary --show-mcdc-summary \
  >"$out/summary.txt" 2>"$out/llvm-cov.log"
"$llvm_cov" export "${objects[@]}" "${common[@]}" -summary-only >"$out/summary.json" 2>>"$out/llvm-cov.log"
"$llvm_cov" show "${objects[@]}" "${common[@]}" --show-mcdc --show-branches=count \
  -format=html -output-dir="$out/html" 2>>"$out/llvm-cov.log"
# The safety decisions: the overheat watchdog, the heater rules, the pressure loop and its
# cutoff, the station modes, the sensor scaling.
for f in process/heater_watchdog.cpp process/heaters.cpp process/pressure_loop.cpp \
         process/station_modes.cpp process/sensors.cpp; do
  "$llvm_cov" show "${objects[@]}" "${common[@]}" --show-mcdc -sources "$top/$f" \
    >"$out/decisions/$(basename "$f" .cpp).txt" 2>>"$out/llvm-cov.log"
done
# The table of docs/test-strength.md: per firmware file and per folder, covered / count.
python3 - "$out/summary.json" "$top" >"$out/table.md" <<'PY'
import json, sys, collections
data = json.load(open(sys.argv[1]))["data"][0]["files"]
top = sys.argv[2].rstrip("/") + "/"
rows, folders = [], collections.OrderedDict()
def cell(s):
    return "-" if s["count"] == 0 else "%d/%d (%.1f %%)" % (s["covered"], s["count"], 100.0 * s["covered"] / s["count"])
for f in data:
    name = f["filename"].replace(top, "")
    name = name.split("firmware-view/", 1)[-1]
    s = f["summary"]
    if s["lines"]["count"] == 0:
        continue
    rows.append((name, s))
    tot = folders.setdefault(name.split("/")[0], {k: {"count": 0, "covered": 0} for k in ("lines", "branches", "mcdc")})
    for k in tot:
        tot[k]["count"] += s[k]["count"]
        tot[k]["covered"] += s[k]["covered"]
rows.sort(key=lambda r: r[0])
print("| File | Statements (lines) | Branches | MC/DC conditions |")
print("|---|---|---|---|")
for name, s in rows:
    print("| `%s` | %s | %s | %s |" % (name, cell(s["lines"]), cell(s["branches"]), cell(s["mcdc"])))
all_ = {k: {"count": sum(t[k]["count"] for t in folders.values()), "covered": sum(t[k]["covered"] for t in folders.values())} for k in ("lines", "branches", "mcdc")}
for folder, t in folders.items():
    print("| **%s/** | %s | %s | %s |" % (folder, cell(t["lines"]), cell(t["branches"]), cell(t["mcdc"])))
print("| **all** | %s | %s | %s |" % (cell(all_["lines"]), cell(all_["branches"]), cell(all_["mcdc"])))
PY
cat "$out/summary.txt"
echo "coverage: $out (summary.txt, table.md, decisions/, html/index.html)"
