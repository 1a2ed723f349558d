#!/usr/bin/env bash
# Random fault campaigns on every local core, or over several machines, through GNU parallel:
#   tools/campaign.sh COUNT [HOURS]        (default 1 controller hour each)
# Seeds QELO_FIRST_SEED (default 1) to QELO_FIRST_SEED + COUNT - 1, each played by
# tools/campaign-one.sh with the safety checks on; a failing one is shrunk. Prints a summary:
# campaigns, controller hours, violations by property, the shrunk files, and each property's
# lowest margin over all campaigns with its seed (docs/safety.md). Every seed asked for is
# counted once, from its one result line in QELO_CAMPAIGN_DIR/results.txt; a seed left without a
# result (a machine lost, a file not brought back) is played again on another machine, and when
# none is left the run names the seeds and fails.
# Exit 0: every seed played, none broke a property; 1: a campaign broke a property (or could not
# run); 2: refused before playing (bad arguments, no twin, no machine fit to play); 3: seeds left
# without a result (named on standard error; QELO_RESUME=1 plays them); 130: stopped by SIGINT or
# SIGTERM (what was played is kept).
#
# QELO_SIM: the twin (default build/qelo-sim); QELO_CAMPAIGN_DIR: where results, failing
# scenarios, logs and shrunk files go (default campaign-results); QELO_JOBS: campaigns at once
# (default: the cores); QELO_NICE: niceness of the campaigns (default 0); QELO_SSHLOGINFILE: spread
# the campaigns over the machines listed there (GNU parallel's sshlogin lines: [N/][user@]host,
# ":" for this machine; docs/safety.md); QELO_SSH: the ssh command (default ssh; timeouts are
# added: QELO_SSH_CONNECT_TIMEOUT, default 10 s, and a keepalive every QELO_SSH_ALIVE_INTERVAL,
# default 10 s, 3 unanswered end the connection); QELO_RETRIES: tries of one campaign, each on
# another machine where there is one (default 3); QELO_ROUNDS: rounds in all, each playing the
# seeds still without a result on the machines found fit just before it (default 3);
# QELO_JOB_TIMEOUT: seconds after which a campaign is stopped and tried again (default none);
# QELO_RESUME=1: keep the results already in QELO_CAMPAIGN_DIR and play only the seeds asked for
# that have none.
# QELO_GUIDED=1: a guided search instead of random seeds (tools/guided_campaign.py): the same
# budget of COUNT x HOURS controller hours, spent on campaigns drawn from those that came
# closest to each property's bound (QELO_GUIDED_SEEDS random ones to start from, default 8;
# QELO_JOBS at once on this machine only; deterministic for a given QELO_FIRST_SEED; not with
# QELO_SSHLOGINFILE or QELO_RESUME). Its campaigns are numbered from QELO_FIRST_SEED on, as
# many as the budget takes.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:?usage: tools/campaign.sh COUNT [HOURS]}
hours=${2:-1}
first=${QELO_FIRST_SEED:-1}
die() {
  echo "campaign: $*" >&2
  exit 2
}
[[ $count =~ ^[1-9][0-9]*$ ]] || die "COUNT must be a whole number above 0, not '$count'"
# (Seeds are counted exactly up to 2^53 by awk: 15 digits keep every seed of a run exact.)
[[ $first =~ ^[0-9]{1,15}$ ]] || die "QELO_FIRST_SEED must be a whole number from 0 to 15 digits, not '$first'"
[ ${#count} -le 9 ] || die "COUNT must be below a thousand million, not $count"
[[ $hours =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] || die "HOURS must be a number of hours, not '$hours'"
last=$((first + count - 1))
command -v parallel >/dev/null || die "GNU parallel is not installed (tools/install-deps.sh)"
sim=${QELO_SIM:-$top/build/qelo-sim}
[ -x "$sim" ] || die "no twin at $sim (build qelo-sim, or set QELO_SIM)"
# Every machine runs the twin and the scripts by the same absolute paths.
QELO_SIM=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")
export QELO_SIM
build=$("$QELO_SIM" --version 2>/dev/null | sed -n 's/^qelo-sim build \([^ ]*\)$/\1/p')
[ -n "$build" ] || die "$QELO_SIM --version names no build (a twin older than this script?)"
[ -z "${QELO_SSHLOGINFILE:-}" ] || [ -r "$QELO_SSHLOGINFILE" ] ||
  die "cannot read QELO_SSHLOGINFILE $QELO_SSHLOGINFILE"
guided=${QELO_GUIDED:-0}
if [ "$guided" = 1 ] && { [ -n "${QELO_SSHLOGINFILE:-}" ] || [ "${QELO_RESUME:-0}" = 1 ]; }; then
  die "the guided search runs on this machine, from its start: not with QELO_SSHLOGINFILE or QELO_RESUME"
fi
out=${QELO_CAMPAIGN_DIR:-campaign-results}
mkdir -p "$out" || die "cannot make $out"
out=$(cd "$out" && pwd)
[[ $out =~ [[:space:]] ]] && die "QELO_CAMPAIGN_DIR may hold no blank: $out"
# One run at a time in a folder: two would play the same seeds and write over each other.
exec 9>>"$out/.lock"
flock -n 9 || die "another campaign run is using $out"
results="$out/results.txt"
rejected="$out/rejected.txt"
incoming="$out/incoming"
mkdir -p "$incoming"
if [ "${QELO_RESUME:-0}" = 1 ]; then
  touch "$results"
  # A result is of the hours asked for, or the resume is refused: counting it would mix runs.
  if [ -f "$out/campaign.conf" ] && ! grep -qx "hours=$hours" "$out/campaign.conf"; then
    die "$out holds campaigns of $(sed -n 's/^hours=//p' "$out/campaign.conf") h, not $hours h:" \
      "resume with those hours or use another QELO_CAMPAIGN_DIR"
  fi
else
  [ -s "$results" ] && mv "$results" "$results.previous"
  : >"$results"
  : >"$rejected"
fi
echo "hours=$hours" >"$out/campaign.conf"

ssh_cmd="${QELO_SSH:-ssh} -o BatchMode=yes -o ConnectTimeout=${QELO_SSH_CONNECT_TIMEOUT:-10}"
ssh_cmd+=" -o ServerAliveInterval=${QELO_SSH_ALIVE_INTERVAL:-10} -o ServerAliveCountMax=3"

# What each machine must have: the twin of the head's build at the same path, these scripts,
# GNU parallel's own needs there (perl; on another machine rsync to bring files back), python3
# with PyYAML for the shrinker. $1: 1 for another machine. Prints "build ID" or "missing: WHAT".
check_script() {
  printf 'sim=%q top=%q shrink=%q remote=%q\n' "$QELO_SIM" "$top" "${QELO_SHRINK:-1}" "$1"
  cat <<'EOF'
miss=()
need=(bash perl nice mktemp)
[ "$remote" = 1 ] && need+=(rsync)
for c in "${need[@]}"; do command -v "$c" >/dev/null || miss+=("$c"); done
[ -x "$sim" ] || miss+=("the twin at $sim")
[ -r "$top/tools/campaign-one.sh" ] || miss+=("$top/tools/campaign-one.sh")
if [ "$shrink" != 0 ]; then
  [ -r "$top/tools/shrink_scenario.py" ] || miss+=("$top/tools/shrink_scenario.py")
  python3 -c 'import yaml' 2>/dev/null || miss+=("python3 with PyYAML (python3-yaml)")
fi
if [ ${#miss[@]} -gt 0 ]; then
  list=${miss[0]}
  for m in "${miss[@]:1}"; do list+=", $m"; done
  echo "missing: $list"
else
  b=$("$sim" --version 2>/dev/null | sed -n 's/^qelo-sim build \([^ ]*\)$/\1/p')
  echo "build ${b:-unknown}"
fi
EOF
}

# Writes the machines fit to play into $1 (sshlogin lines); says on stderr why each other one is
# left out. All are asked at once, so one that does not answer costs one ConnectTimeout. Returns 1
# when none is fit.
check_hosts() {
  local fit=$1 line login answer n=0 i=0 ask
  local -a lines=()
  ask=$(mktemp -d "${TMPDIR:-/tmp}/qelo-hosts.XXXXXX")
  : >"$fit"
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    line=$(echo "$line" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
    [ -z "$line" ] && continue
    lines+=("$line")
    login=${line#*/}
    [[ $line =~ ^[0-9]+/ ]] || login=$line
    if [ "$login" = : ]; then
      check_script 0 | bash >"$ask/$i" 2>&1 &
    else
      # shellcheck disable=SC2086
      check_script 1 | timeout 60 $ssh_cmd "$login" bash >"$ask/$i" 2>&1 &
    fi
    i=$((i + 1))
  done <"$QELO_SSHLOGINFILE"
  wait
  for i in "${!lines[@]}"; do
    line=${lines[$i]}
    login=${line#*/}
    [[ $line =~ ^[0-9]+/ ]] || login=$line
    answer=$(tail -1 "$ask/$i")
    if [ "$answer" = "build $build" ]; then
      echo "$line" >>"$fit"
      n=$((n + 1))
    elif [[ $answer == "build "* ]]; then
      echo "campaign: $login left out: its twin is build ${answer#build }, this one's $build" >&2
    elif [[ $answer == "missing: "* ]]; then
      echo "campaign: $login left out: it lacks ${answer#missing: }" >&2
    else
      echo "campaign: $login left out: cannot reach it (${answer:-no answer})" >&2
    fi
  done
  rm -rf "$ask"
  [ $n -gt 0 ]
}

# The seeds asked for that have no result yet, one a line.
missing_seeds() {
  awk -v first="$first" -v last="$last" '
    /^campaign / { for (i = 2; i <= NF; i++) if ($i ~ /^seed=/) done[substr($i, 6)] = 1 }
    END { for (s = first; s <= last; s++) { k = sprintf("%.0f", s); if (!(k in done)) print k } }' "$results"
}

# Takes result lines from standard input into results.txt as each campaign ends (a run stopped
# half-way keeps what it played): one per seed, of the head's build, with its files brought to
# $out; every other line goes to rejected.txt with the reason.
accept_lines() {
  local line seed f name path ok why
  declare -A have=()
  while read -r seed; do have[$seed]=1; done < <(sed -n 's/^campaign seed=\([0-9]*\) .*/\1/p' "$results")
  while IFS= read -r line; do
    seed=$(sed -n 's/^campaign seed=\([0-9]*\) .*/\1/p' <<<"$line")
    why=""
    if [ -z "$seed" ]; then
      why="not a result line"
    elif [ "$seed" -lt "$first" ] || [ "$seed" -gt "$last" ]; then
      why="not a seed asked for"
    elif [ -n "${have[$seed]:-}" ]; then
      why="seed $seed has a result already"
    elif [[ " $line " != *" build=$build "* ]]; then
      why="not of build $build"
    elif [[ " $line " != *" host="* ]]; then
      why="names no host"
    fi
    ok=$line
    if [ -z "$why" ]; then
      # The files came back to incoming/seed-SEED/ (parallel's --return, or moved there on this
      # machine); they go to $out, and the line names them there.
      for f in $line; do
        case $f in shrunk=* | scenario=* | log=*) ;; *) continue ;; esac
        name=$(basename "${f#*=}")
        path="$incoming/seed-$seed/$name"
        if [ -f "$path" ] && mv -f "$path" "$out/$name"; then
          ok=${ok/" $f"/" ${f%%=*}=$out/$name"}
        else
          why="its file $name did not come back"
          break
        fi
      done
    fi
    if [ -n "$why" ]; then
      echo "$why: $line" >>"$rejected"
    else
      echo "$ok" >>"$results"
      have[$seed]=1
    fi
    [ -n "$seed" ] && rm -rf "${incoming:?}/seed-$seed"
  done
}

args=(--will-cite)
[ -n "${QELO_JOBS:-}" ] && args+=(-j "$QELO_JOBS")
[ -z "${QELO_JOBS:-}" ] && [ -z "${QELO_SSHLOGINFILE:-}" ] && args+=(-j 100%)
args+=(--retries "${QELO_RETRIES:-3}")
[ -n "${QELO_JOB_TIMEOUT:-}" ] && args+=(--timeout "$QELO_JOB_TIMEOUT")
if [ -n "${QELO_SSHLOGINFILE:-}" ]; then
  # Each campaign plays in a folder of its own on the machine (under ~/.parallel/tmp), whose
  # files come back with rsync and are then removed there.
  args+=(--ssh "$ssh_cmd" --sshloginfile "$out/machines" --workdir ... --return 'seed-{}' --cleanup)
  # Every QELO_ setting reaches every machine.
  for v in $(compgen -e | grep '^QELO_'); do args+=(--env "$v"); done
fi
# Parallel runs in incoming/, where --return puts the folders of other machines; a campaign
# played on this machine plays in a folder of its own too (parallel's work folder, or work/)
# and moves it there.
pdir=$incoming
if [ -z "${QELO_SSHLOGINFILE:-}" ]; then
  pdir="$out/work"
  mkdir -p "$pdir"
fi
job="nice -n ${QELO_NICE:-0} bash $(printf %q "$top/tools/campaign-one.sh") {} $hours seed-{};"
job+=" rc=\$?; if [ \"\${PARALLEL_SSHLOGIN:-:}\" = : ] && [ -d seed-{} ]; then"
# (Parallel's --cleanup leaves the emptied work folder of a job on this machine: removed too.)
job+=" rm -rf $incoming/seed-{}; mv seed-{} $incoming/;"
job+=" case \$PWD in */.parallel/tmp/*) d=\$PWD; cd .. && rmdir \"\$d\" 2>/dev/null ;; esac; fi; exit \$rc"

# Stopped (^C, SIGTERM): what was played so far stays in results.txt for QELO_RESUME=1.
trap 'echo "campaign: stopped; QELO_RESUME=1 plays the seeds left" >&2; exit 130' INT TERM
t0=$(date +%s)
touch "$rejected"
rej0=$(wc -l <"$rejected")
rounds=${QELO_ROUNDS:-3}
status=0
round=0
todo=$(missing_seeds)
if [ "$guided" = 1 ]; then
  gargs=(--budget-hours "$(awk -v c="$count" -v h="$hours" 'BEGIN { print c * h }')"
    --first-seed "$first" --hours "$hours" --out "$out" --nice "${QELO_NICE:-0}"
    --seeds "${QELO_GUIDED_SEEDS:-8}")
  [ -n "${QELO_JOBS:-}" ] && gargs+=(--jobs "$QELO_JOBS")
  [ "${QELO_SHRINK:-1}" != 0 ] && gargs+=(--shrink --shrink-trials "${QELO_SHRINK_TRIALS:-300}")
  python3 "$top/tools/guided_campaign.py" "$QELO_SIM" "${gargs[@]}" | tee "$results"
  [ "${PIPESTATUS[0]}" = 0 ] || exit 2
  # As many campaigns as the budget took, numbered from the first seed.
  last=$(awk -v l="$first" '/^campaign / { split($2, kv, "="); if (kv[2] + 0 > l) l = kv[2] + 0 } END { printf "%.0f", l }' "$results")
  todo=""
fi
while [ -n "$todo" ] && [ $round -lt "$rounds" ]; do
  round=$((round + 1))
  if [ -n "${QELO_SSHLOGINFILE:-}" ] && ! check_hosts "$out/machines"; then
    echo "campaign: no machine of $QELO_SSHLOGINFILE is fit to play" >&2
    [ $round -eq 1 ] && exit 2
    break
  fi
  [ $round -gt 1 ] && echo "campaign: round $round plays the $(wc -l <<<"$todo") seeds still without a result" >&2
  (cd "$pdir" && parallel "${args[@]}" "$job" <<<"$todo") | accept_lines
  status=${PIPESTATUS[0]}
  todo=$(missing_seeds)
done
t1=$(date +%s)
nrej=$(wc -l <"$rejected")
[ "$nrej" -gt "$rej0" ] && echo "campaign: $((nrej - rej0)) result lines not taken, each with the reason in $rejected" >&2
awk -v wall=$((t1 - t0)) -v first="$first" -v last="$last" '
  /^campaign / {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    if (f["seed"] >= first && f["seed"] <= last && !(f["seed"] in counted)) {
      counted[f["seed"]] = 1
      n++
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
verdict=$?
if [ -n "$todo" ]; then
  # Written as ranges: 3 7-9 12.
  list=$(awk 'NR == 1 { a = b = $1; next }
              $1 == b + 1 { b = $1; next }
              { printf "%s ", (a == b ? a : a "-" b); a = b = $1 }
              END { printf "%s", (a == b ? a : a "-" b) }' <<<"$todo")
  echo "campaign: $(wc -l <<<"$todo") of $count campaigns have no result (parallel's last exit" \
    "status $status): seeds $list; QELO_RESUME=1 with the same QELO_FIRST_SEED plays them" >&2
  exit 3
fi
exit $verdict
