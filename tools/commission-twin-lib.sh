# shellcheck shell=bash
# A twin to commission, driven through its clock hold: sourced by the commissioning benchmarks
# (tools/bench-record.sh, tools/bench-fit.sh) and the worked example
# (tools/commissioning-example.sh), with $top the repository, $build the build folder, $work
# the folder the twin's store and logs go to, and $cores (optional) the cores to run on.
#   start_twin [OPTION...]   a twin (qelo-sim with the options) with a fresh store, its HTTP
#                            endpoint and its clock hold: sets twin, http, hold
#   record_plan PLAN OUT     qelo-record of PLAN through the twin's clock hold into OUT
#   stop_twin
#   commission_bench_args "$@"   a benchmark's arguments: plan, the 30-minute heat plan or with
#                            --short the 12-minute pressure plan; build, the folder given or
#                            build/; work, a fresh folder removed at exit with the twin stopped;
#                            cores, two as on the project's CI machine (all programs share them)

on_cores() {
  if [ -n "${cores:-}" ]; then taskset -c "$cores" "$@"; else "$@"; fi
}

start_twin() {
  rm -rf "$work/kv"
  # Started as a simple command, so that $! is the twin itself (taskset execs it): a function
  # in the background would run in a subshell of its own, and stop_twin would kill that one and
  # leave the twin running.
  local run=("$build/qelo-sim")
  [ -n "${cores:-}" ] && run=(taskset -c "$cores" "$build/qelo-sim")
  "${run[@]}" --clock virtual --speed 0 --hold-port 0 --http 127.0.0.1:0 \
    --serial none --kv-dir "$work/kv" --no-progress "$@" 2>"$work/twin.log" >/dev/null &
  twin=$!
  for _ in $(seq 100); do
    grep -qs 'is served on' "$work/twin.log" && grep -qs 'clock hold on' "$work/twin.log" && break
    sleep 0.1
  done
  http=$(sed -n 's/.*is served on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
  hold=$(sed -n 's/.*clock hold on [0-9.]*:\([0-9]*\).*/\1/p' "$work/twin.log" | tail -1)
}

record_plan() {
  on_cores "$build/qelo-record" --controller "http://127.0.0.1:$http" \
    --clock-hold "127.0.0.1:$hold" --plan "$1" --out "$2" 2>>"$work/record.log"
}

stop_twin() {
  if [ -n "${twin:-}" ]; then
    kill "$twin" 2>/dev/null || true
    wait "$twin" 2>/dev/null || true
  fi
  twin=
}

# plan is for the benchmark that sources this.
# shellcheck disable=SC2034
commission_bench_args() {
  : "${top:?set top to the repository before sourcing commission-twin-lib.sh}"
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
