#!/usr/bin/env bash
# One random fault campaign (tools/campaign.sh runs many through GNU parallel):
#   tools/campaign-one.sh SEED HOURS OUTDIR
# Plays qelo-sim --campaign SEED with the safety checks on, stopping at the first violation;
# a failing campaign is shrunk (tools/shrink_scenario.py) into OUTDIR/shrunk-SEED.yaml and its
# scenario kept as OUTDIR/campaign-SEED.yaml. Prints one line:
#   campaign seed=SEED hours=CONTROLLER_HOURS result=ok|PROPERTY [at=S] [shrunk=FILE]
#            host=HOST build=COMMIT [scenario=FILE] [log=FILE] [m.PROPERTY=MARGIN ...]
# HOST is the machine that played it (the sshlogin GNU parallel ran it on, else this machine's
# name), COMMIT the twin's build (qelo-sim --version); the files are named as OUTDIR/NAME.
# m.*: each property's closest approach to its bound, in its own unit, for those approached.
# QELO_SIM names the twin (default build/qelo-sim beside this script); QELO_SHRINK=0 skips
# the shrinking.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sim=${QELO_SIM:-$top/build/qelo-sim}
seed=$1
hours=$2
out=$3
mkdir -p "$out"
host=${PARALLEL_SSHLOGIN:-:}
[ "$host" = : ] && host=$(hostname 2>/dev/null || echo localhost)
host=${host//[[:space:]]/_}
build=$("$sim" --version 2>/dev/null | sed -n 's/^qelo-sim build \([^ ]*\)$/\1/p')
where="host=$host build=${build:-unknown}"
# A store on a RAM disk where there is one: settings writes are synced to disk.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/qelo-campaign-$seed.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$sim" --campaign "$seed" --campaign-hours "$hours" --campaign-out "$work/campaign.yaml" \
  --stop-on-violation --serial none --http 127.0.0.1:0 --kv-dir "$work/kv" --no-progress \
  >/dev/null 2>"$work/log"
rc=$?
ctl=$(sed -n 's/^\[twin\] controller time \([0-9.]*\) s, wall time.*/\1/p' "$work/log" | tail -1)
ctlh=$(awk -v s="${ctl:-0}" 'BEGIN { printf "%.4f", s / 3600 }')
margins=$(sed -n 's/^\[safety\] margin \([^ ]*\) \(-\{0,1\}[0-9][0-9.]*\) .*/ m.\1=\2/p' "$work/log" | tr -d '\n')
prop=$(sed -n 's/^\[safety\] VIOLATION \([^ ]*\) at \([0-9.]*\) s.*/\1 \2/p' "$work/log" | head -1)
if [ $rc -eq 0 ] && [ -z "$prop" ]; then
  echo "campaign seed=$seed hours=$ctlh result=ok $where$margins"
  exit 0
fi
if [ -z "$prop" ]; then
  cp "$work/log" "$out/error-$seed.log"
  echo "campaign seed=$seed hours=$ctlh result=error $where log=$out/error-$seed.log"
  exit 0
fi
set -- $prop
cp "$work/campaign.yaml" "$out/campaign-$seed.yaml"
cp "$work/log" "$out/campaign-$seed.log"
shrunk=""
if [ "${QELO_SHRINK:-1}" != 0 ]; then
  if python3 "$top/tools/shrink_scenario.py" "$sim" "$out/campaign-$seed.yaml" \
      "$out/shrunk-$seed.yaml" --property "$1" --max-trials "${QELO_SHRINK_TRIALS:-300}" \
      >/dev/null 2>&1; then
    shrunk=" shrunk=$out/shrunk-$seed.yaml"
  fi
fi
echo "campaign seed=$seed hours=$ctlh result=$1 at=$2$shrunk $where" \
  "scenario=$out/campaign-$seed.yaml log=$out/campaign-$seed.log$margins"
