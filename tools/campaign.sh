#!/usr/bin/env bash
# Random fault campaigns on every local core, through GNU parallel:
#   tools/campaign.sh COUNT [HOURS]        (default 1 controller hour each)
# Seeds QELO_FIRST_SEED (default 1) to QELO_FIRST_SEED + COUNT - 1, each played by
# tools/campaign-one.sh with the safety checks on; a failing one is shrunk. Prints a summary:
# campaigns, controller hours, violations by property, the shrunk files, and each property's
# lowest margin over all campaigns with its seed (docs/safety.md). Exit 1 when any
# campaign broke a property (or could not run), else 0.
#
# QELO_SIM: the twin (default build/qelo-sim); QELO_CAMPAIGN_DIR: where failing scenarios, logs
# and shrunk files go (default campaign-results); QELO_JOBS: campaigns at once (default: the
# cores); QELO_NICE: niceness of the campaigns (default 0); QELO_SSHLOGINFILE: spread the
# campaigns over the machines listed there (parallel's --sshloginfile; docs/safety.md);
# QELO_RESUME=1: a long run that was stopped goes on where it stopped (parallel's --joblog and
# --resume, in QELO_CAMPAIGN_DIR), and the summary counts every campaign played there so far.
# QELO_GUIDED=1: a guided search instead of random seeds (tools/guided_campaign.py): the same
# budget of COUNT x HOURS controller hours, spent on campaigns drawn from those that came
# closest to each property's bound (QELO_GUIDED_SEEDS random ones to start from, default 8;
# QELO_JOBS at once on this machine; deterministic for a given QELO_FIRST_SEED).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:?usage: tools/campaign.sh COUNT [HOURS]}
hours=${2:-1}
first=${QELO_FIRST_SEED:-1}
out=${QELO_CAMPAIGN_DIR:-campaign-results}
command -v parallel >/dev/null || { echo "campaign: GNU parallel is not installed (tools/install-deps.sh)" >&2; exit 2; }
export QELO_SIM=${QELO_SIM:-$top/build/qelo-sim}
[ -x "$QELO_SIM" ] || { echo "campaign: no twin at $QELO_SIM (build qelo-sim, or set QELO_SIM)" >&2; exit 2; }
if [ "${QELO_GUIDED:-0}" = 1 ] && { [ -n "${QELO_SSHLOGINFILE:-}" ] || [ "${QELO_RESUME:-0}" = 1 ]; }; then
  echo "campaign: the guided search runs on this machine, from its start: not with QELO_SSHLOGINFILE or QELO_RESUME" >&2
  exit 2
fi
mkdir -p "$out"
results="$out/results.txt"
args=(--will-cite --line-buffer -j "${QELO_JOBS:-100%}")
[ -n "${QELO_SSHLOGINFILE:-}" ] && args+=(--sshloginfile "$QELO_SSHLOGINFILE" --env QELO_SIM)
tee_args=()
if [ "${QELO_RESUME:-0}" = 1 ]; then
  args+=(--joblog "$out/joblog" --resume)
  tee_args+=(-a)
fi
t0=$(date +%s)
if [ "${QELO_GUIDED:-0}" = 1 ]; then
  guided=(--budget-hours "$(awk -v c="$count" -v h="$hours" 'BEGIN { print c * h }')"
    --first-seed "$first" --hours "$hours" --out "$out" --nice "${QELO_NICE:-0}"
    --seeds "${QELO_GUIDED_SEEDS:-8}")
  [ -n "${QELO_JOBS:-}" ] && guided+=(--jobs "$QELO_JOBS")
  [ "${QELO_SHRINK:-1}" != 0 ] && guided+=(--shrink --shrink-trials "${QELO_SHRINK_TRIALS:-300}")
  python3 "$top/tools/guided_campaign.py" "$QELO_SIM" "${guided[@]}" | tee "$results"
  [ "${PIPESTATUS[0]}" = 0 ] || exit 2
else
  seq "$first" $((first + count - 1)) |
    parallel "${args[@]}" nice -n "${QELO_NICE:-0}" bash "$top/tools/campaign-one.sh" {} "$hours" "$out" |
    tee "${tee_args[@]}" "$results"
fi
t1=$(date +%s)
awk -v wall=$((t1 - t0)) '
  /^campaign / {
    n++
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    h += f["hours"]
    if (f["result"] != "ok") { bad[f["result"]]++; fails++ }
    if (f["shrunk"] != "") shrunk[++s] = f["shrunk"]
    for (k in f) {
      if (substr(k, 1, 2) != "m.") continue
      p = substr(k, 3)
      # the lower seed on a tie, so the summary does not depend on the order the jobs ended in
      if (!(p in low) || f[k] + 0 < low[p] + 0 || (f[k] + 0 == low[p] + 0 && f["seed"] + 0 < lowSeed[p] + 0)) {
        low[p] = f[k]; lowSeed[p] = f["seed"]
      }
      if (!(p in seen)) { seen[p] = 1; order[++np] = p }
    }
    delete f
  }
  END {
    printf "campaigns: %d, controller hours: %.1f, wall %d s, violations: %d\n", n, h, wall, fails
    for (p in bad) printf "  %-36s %d\n", p, bad[p]
    for (i = 1; i <= s; i++) printf "  shrunk: %s\n", shrunk[i]
    if (np) print "lowest margins (property, margin in its unit, seed):"
    for (i = 1; i <= np; i++) printf "  %-36s %12s  seed %s\n", order[i], low[order[i]], lowSeed[order[i]] | "sort"
    close("sort")
    exit fails > 0 ? 1 : 0
  }' "$results"
