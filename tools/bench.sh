#!/usr/bin/env bash
# One benchmark run of the twin: each figure printed beside its reference from the same run.
#   tools/bench.sh [--short | --target] [BUILD_DIR]
# --short proves the benchmark works (CI): short runs, no cross-compile; no time is asserted.
# --target runs only the part on the emulated Cortex-M7 (the controller image's figures).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
short=0
only_target=0
if [ "${1:-}" = "--short" ]; then
  short=1
  shift
elif [ "${1:-}" = "--target" ]; then
  only_target=1
  shift
fi
build=${1:-"$top/build"}
mkdir -p "$build"
build=$(cd "$build" && pwd)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} CCACHE_DIR=${CCACHE_DIR:-/work/.ccache}
if [ ! -f "$build/build.ninja" ]; then
  (cd "$top" && cmake --preset default -B "$build" >/dev/null)
fi
if [ $only_target = 1 ]; then
  cmake --build "$build" -j "$(nproc)" --target qelo-sim >/dev/null
else
  cmake --build "$build" -j "$(nproc)" --target qelo-sim qelo-bare-http qelo-bench qelo-record qelo-fit \
    qelo-tune >/dev/null
fi

if [ $short = 1 ]; then
  hour=60000 http_s=1 idle_s=1 min_time=0.01 reps=2
else
  hour=3600000 http_s=5 idle_s=10 min_time=0.5 reps=5
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A benchmark script of tools/ on this build, short when this run is.
bench_script() {
  if [ $short = 1 ]; then
    bash "$top/tools/$1" --short "$build"
  else
    bash "$top/tools/$1" "$build"
  fi
}

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"

ratio="not measured (--target)"
if [ $only_target = 0 ]; then

# Simulation speed: four stations in RUN with heat, bus-timed scans, as fast as the host allows.
(cd "$work" && "$build/qelo-sim" --scenario "$top/bench/four-stations-hour.yaml" --serial none \
  --kv-dir "$work/kv-speed" --no-progress --run-for "$hour" 2>"$work/speed.log" >/dev/null)
ratio=$(sed -n 's/.*ratio \([0-9.]*\).*/\1/p' "$work/speed.log" | tail -1)
printf '%-34s %12s   reference: goal 3000\n' "twin speed ratio ($((hour / 1000)) s, 4 stations)" "$ratio"

# HTTP: one connection, Connection: close, against the bare reply-and-close server.
"$build/qelo-sim" --serial none --kv-dir "$work/kv-http" --http 127.0.0.1:0 \
  >/dev/null 2>"$work/twin.log" &
twin=$!
pids+=("$twin")
"$build/qelo-bare-http" 0 >"$work/bare.port" &
pids+=("$!")
for _ in $(seq 100); do
  grep -q 'is served on' "$work/twin.log" && [ -s "$work/bare.port" ] && break
  sleep 0.1
done
twin_port=$(sed -n 's/.*is served on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | head -1)
bare_port=$(head -1 "$work/bare.port")
http() {  # port -> "requests/s p50 p99"
  wrk -t1 -c1 -d"${http_s}s" --latency -H 'Connection: close' \
    "http://127.0.0.1:$1/json?GET=SoftwareRev" |
    awk '/^ +50%/ {p50=$2} /^ +99%/ {p99=$2} /^Requests\/sec/ {rps=$2} END {print rps, p50, p99}'
}
read -r t_rps t_p50 t_p99 <<<"$(http "$twin_port")"
read -r b_rps b_p50 b_p99 <<<"$(http "$bare_port")"
pct=$(awk -v a="$t_rps" -v b="$b_rps" 'BEGIN { printf "%.0f", (b > 0 ? 100 * a / b : 0) }')
printf '%-34s %12s   reference: %s (bare server); %s%%\n' "HTTP requests/s" "$t_rps" "$b_rps" "$pct"
printf '%-34s %12s   reference: %s\n' "HTTP p50" "$t_p50" "$b_p50"
printf '%-34s %12s   reference: %s\n' "HTTP p99" "$t_p99" "$b_p99"

# Idle CPU of the same twin, from its own accounting, beside the bare server's.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
sleep 1
t0=$(ticks "$twin")
b0=$(ticks "${pids[1]}")
sleep "$idle_s"
t1=$(ticks "$twin")
b1=$(ticks "${pids[1]}")
idle=$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$idle_s" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }')
bidle=$(awk -v d=$((b1 - b0)) -v hz="$hz" -v s="$idle_s" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }')
printf '%-34s %12s   reference: %s (bare server); goal <= 3%%\n' "idle CPU (one core)" "$idle" "$bidle"

# Do_JSON against the backing library's own parse of the line and write of the same reply
# (nlohmann-json, which backs the host's ArduinoJson stand-in), in CPU time (the machine may be
# shared). The stand-in's own parse and write of the same texts is shown beside it. The settings
# line ends in the store's synced write of its record, a wait on the disk that is kept on purpose
# (settings survive a power loss): the line is timed with the store on the disk and on a RAM disk,
# and the store's write alone on both; the dispatcher's own share is the line with a store that
# checks each write and drops it (BM_DoJsonStoreDropped). Each figure is the median of a few
# repetitions, run interleaved in random order so that a drift in the machine's speed reaches the
# line and its reference alike.
(cd "$work" && "$build/qelo-bench" \
  --benchmark_filter='BM_DoJson|BM_LibraryParseWrite|BM_StandInParseWrite|BM_StoreWrite' \
  --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$work/json.csv")
us() {  # benchmark name -> median CPU microseconds per iteration
  awk -F, -v n="\"$1_median\"" '$1 == n {printf "%.2f", $4 / 1000}' "$work/json.csv"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
names=('{"GET":"ALL"}' '{"GET":"Pressure1_STATE"}' '{"Pressure1_SETPOINT":20}')
for i in 0 1; do
  d=$(us "BM_DoJson/line:$i")
  l=$(us "BM_LibraryParseWrite/line:$i")
  printf '%-34s %9s us   reference: %s us (library); %sx; stand-in alone %s us\n' \
    "Do_JSON ${names[$i]}" "$d" "$l" "$(ratio "$d" "$l")" "$(us "BM_StandInParseWrite/line:$i")"
done
disk=$(us "BM_DoJson/line:2")
ram=$(us "BM_DoJsonRamStore/line:2")
wdisk=$(us "BM_StoreWrite")
wram=$(us "BM_StoreWriteRamStore")
own=$(us "BM_DoJsonStoreDropped/line:2")
l=$(us "BM_LibraryParseWrite/line:2")
printf '%-34s %9s us   reference: %s us (library); %sx; stand-in alone %s us\n' \
  "Do_JSON ${names[2]}, own share" "$own" "$l" "$(ratio "$own" "$l")" \
  "$(us "BM_StandInParseWrite/line:2")"
printf '%-34s %9s us   (store on a RAM disk, its write alone %s us)\n' "  the line, RAM-disk store" "$ram" "$wram"
printf '%-34s %9s us   (store on the disk, its synced write alone %s us)\n' "  the line, store on disk" "$disk" "$wdisk"

# A commissioning recording through the clock hold (tools/bench-record.sh).
bench_script bench-record.sh

# Where the instructions go: the firmware's share, counted with callgrind (tools/bench-share.sh).
bench_script bench-share.sh

# A fit of a commissioning recording (tools/bench-fit.sh).
bench_script bench-fit.sh

# A tuning of the pressure loop with its proof (tools/bench-tune.sh).
bench_script bench-tune.sh

# The firmware's footprint on the controller.
if [ $short = 1 ]; then
  echo "firmware code size and static RAM: skipped with --short (CI's cross-compile prints them)"
else
  bash "$top/tools/cross-compile.sh" "$build-arm" | grep 'firmware objects'
fi
fi  # not --target

# The firmware image on the emulated Cortex-M7 (docs/target.md): footprint against the
# controller's budget, stack high-water mark and heap peak, and the target twin's speed with all
# four stations in RUN with heat. Left out with --short (CI plays a scenario on the target
# instead). QELO_BENCH_TARGET_LIBRARY=1 also plays the scenario library on the target for the
# stack and heap peaks over it (long: the library is two hours of controller time).
if [ $short = 1 ]; then
  echo "target image (emulated M7): skipped with --short"
else
  bash "$top/tools/build-target.sh" "$build/target" | grep 'target image'
  target_ms=${QELO_BENCH_TARGET_MS:-60000}
  (cd "$work" && "$build/qelo-sim" --firmware "$build/target/qelo-target.elf" \
    --scenario "$top/bench/four-stations-hour.yaml" --serial none --kv-dir "$work/kv-target" \
    --http 127.0.0.1:0 --no-progress --run-for "$target_ms" 2>"$work/target.log" >/dev/null)
  tratio=$(sed -n 's/.*ratio \([0-9.]*\).*/\1/p' "$work/target.log" | tail -1)
  printf '%-34s %12s   reference: goal 10 (host twin: %s); load then %s\n' \
    "target twin speed ratio ($((target_ms / 1000)) s, 4 stations)" "${tratio:-?}" "$ratio" \
    "$(cut -d' ' -f1 /proc/loadavg)"
  sed -n 's/^\[twin\] target stack/  target stack/p' "$work/target.log"
  # The same run with the twin and QEMU (its child) held to two cores, then to one core that
  # both share (taskset; QELO_BENCH_CORES names the two, default the first two this process
  # may use). The figures hold for cores nothing else runs on: the load is printed beside them.
  read -r core_a core_b < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -2 | tr '\n' ' '
    echo)
  cores=${QELO_BENCH_CORES:-$core_a,$core_b}
  for pin in "$cores" "${cores%%,*}"; do
    (cd "$work" && taskset -c "$pin" "$build/qelo-sim" --firmware "$build/target/qelo-target.elf" \
      --scenario "$top/bench/four-stations-hour.yaml" --serial none --kv-dir "$work/kv-pin-$pin" \
      --http 127.0.0.1:0 --no-progress --run-for "$target_ms" 2>"$work/pin.log" >/dev/null)
    printf '  the same on cores %-14s %12s   load then %s\n' "$pin" \
      "$(sed -n 's/.*ratio \([0-9.]*\).*/\1/p' "$work/pin.log" | tail -1)" "$(cut -d' ' -f1 /proc/loadavg)"
  done
  bash "$top/tools/target-heap.sh" "$build" | sed -n 's/^/  heap per line: /p' | grep -v 'target image'
  if [ "${QELO_BENCH_TARGET_LIBRARY:-0}" = 1 ]; then
    peak_stack=0 peak_heap=0
    for f in "$top"/docs/scenarios/*.yaml; do
      "$build/qelo-sim" --firmware "$build/target/qelo-target.elf" --scenario "$f" --serial none \
        --kv-dir "$work/kv-lib-$(basename "$f")" --http 127.0.0.1:0 --no-progress \
        2>"$work/lib.log" >/dev/null || echo "  scenario $(basename "$f") FAILED on the target"
      read -r s h < <(sed -n 's/^\[twin\] target stack high-water mark \([0-9]*\) of [0-9]* bytes, heap peak \([0-9]*\) bytes/\1 \2/p' "$work/lib.log")
      [ "${s:-0}" -gt $peak_stack ] && peak_stack=$s
      [ "${h:-0}" -gt $peak_heap ] && peak_heap=$h
    done
    echo "  over the scenario library: stack high-water mark $peak_stack bytes, heap peak $peak_heap bytes"
  fi
fi
