# shellcheck shell=bash
# What the recorder's and the fit's benchmarks share; sourced by tools/bench-record.sh and
# tools/bench-fit.sh with $top set to the repository:
#   commission_bench_args "$@"   plan: the 30-minute heat plan, or with --short the 12-minute
#                                pressure plan; build: the build folder given, or build/; work: a
#                                fresh folder, removed at exit with the twin stopped
#   start_twin [OPTION...]       a twin (qelo-sim with the options) on the cores, with its HTTP
#                                endpoint and clock hold: sets twin, http, hold
#   record_plan                  qelo-record of $plan through the twin's clock hold: $work/rec.csv
#   stop_twin
# Two cores, as on the project's CI machine (twin, recorder and fit share them): cores.

commission_bench_args() {
  : "${top:?set top to the repository before sourcing bench-commission-lib.sh}"
  plan=$top/docs/commissioning/heat.yaml
  if [ "${1:-}" = "--short" ]; then
    plan=$top/docs/commissioning/pressure-steps.yaml
    shift
  fi
  build=${1:-"$top/build"}
  work=$(mktemp -d)
  twin=
  trap 'stop_twin; rm -rf "$work"' EXIT
  cores=0,1
  [ "$(nproc)" -lt 2 ] && cores=0
  return 0
}

start_twin() {
  taskset -c "$cores" "$build/qelo-sim" --clock virtual --speed 0 --hold-port 0 \
    --http 127.0.0.1:0 --serial none --kv-dir "$work/kv" --no-progress "$@" \
    2>"$work/twin.log" >/dev/null &
  twin=$!
  for _ in $(seq 100); do
    grep -q 'is served on' "$work/twin.log" && grep -q 'clock hold on' "$work/twin.log" && break
    sleep 0.1
  done
  http=$(sed -n 's/.*is served on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
  hold=$(sed -n 's/.*clock hold on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
}

record_plan() {
  taskset -c "$cores" "$build/qelo-record" --controller "http://127.0.0.1:$http" \
    --clock-hold "127.0.0.1:$hold" --plan "$plan" --out "$work/rec.csv" 2>"$work/record.log"
}

stop_twin() {
  if [ -n "$twin" ]; then
    kill "$twin" 2>/dev/null || true
    wait "$twin" 2>/dev/null || true
  fi
  twin=
}
