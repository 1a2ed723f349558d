# shellcheck shell=bash
# The campaign tests' twin: sourced by the stand-in for qelo-sim that each campaign test writes,
# which logs or breaks what that test is about and then plays the real twin.
#   campaign_args "$@"    seed: the --campaign seed given (none without one); kv: the --kv-dir
#   play_real REAL "$@"   plays the real twin with the arguments; then, for every fifth seed,
#                         reports a violation of a fixture property as a twin that found one
#                         does (exit 1); else exits with the twin's status

# kv is read by the stand-in that sources this.
# shellcheck disable=SC2034
campaign_args() {
  seed=none
  kv=
  local prev='' x
  for x in "$@"; do
    [ "$prev" = --campaign ] && seed=$x
    [ "$prev" = --kv-dir ] && kv=$x
    prev=$x
  done
  return 0
}

play_real() {
  local real=$1 rc
  shift
  "$real" "$@"
  rc=$?
  if [ "$seed" != none ] && [ $((seed % 5)) = 0 ]; then
    echo "[safety] VIOLATION fixture-property at 1.000 s, scan 1: reported by the test's twin" >&2
    exit 1
  fi
  exit $rc
}
