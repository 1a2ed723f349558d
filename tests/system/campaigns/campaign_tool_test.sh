#!/usr/bin/env bash
# tools/campaign.sh on this machine alone: seeds counted once, a resume by seed, its refusals.
#   tests/system/campaigns/campaign_tool_test.sh QELO_SIM
# The twin is a wrapper of the real one that logs every play; every fifth seed reports a
# violation, and seed 7's first try is killed with its campaign script (as a machine that dies
# would), so it must be tried again and still be counted once.
set -uo pipefail
real=$(readlink -f "${1:?usage: campaign_tool_test.sh QELO_SIM}")
top=$(cd "$(dirname "$0")/../../.." && pwd)
T=$(mktemp -d /tmp/qelo-campaign-tool.XXXXXX)
trap 'rm -rf "$T"' EXIT
fails=0
check() {
  if eval "$1"; then echo "ok: $2"; else
    echo "FAILED: $2"
    fails=$((fails + 1))
  fi
}

cat >"$T/qelo-sim" <<EOF
#!/usr/bin/env bash
[ "\${1:-}" = --version ] && exec "$real" --version
source "$top/tests/support/campaign_twin.sh"
campaign_args "\$@"
echo "\$seed" >>"$T/played.log"
if [ "\$seed" = 7 ] && [ ! -e "$T/killed-7" ]; then
  touch "$T/killed-7"
  # The campaign script's work folder goes too: killed, it cannot remove it.
  [ -n "\$kv" ] && rm -rf "\$(dirname "\$kv")"
  kill -9 \$PPID
  exit 137
fi
play_real "$real" "\$@"
EOF
chmod +x "$T/qelo-sim"
out=$T/results
camp() { # COUNT HOURS, further settings as NAME=VALUE before; output in $T/out, $T/err
  env QELO_SIM="$T/qelo-sim" QELO_CAMPAIGN_DIR="$out" QELO_SHRINK=0 QELO_JOBS=4 "$@" \
    >"$T/out" 2>"$T/err"
}
seeds() { sed -n 's/^campaign seed=\([0-9]*\) .*/\1/p' "$out/results.txt" | sort -n | tr '\n' ' '; }
build=$("$real" --version | cut -d' ' -f3)

camp bash "$top/tools/campaign.sh" 10 0.02
rc=$?
cat "$T/out" "$T/err"
check '[ $rc = 1 ]' "seeds 1 to 10: two violations, exit 1 (gave $rc)"
check '[ "$(seeds)" = "1 2 3 4 5 6 7 8 9 10 " ]' "each seed has one result line"
check '[ "$(grep -c "^7$" "$T/played.log")" = 2 ]' "seed 7, killed on its first try, is played again"
check '[ "$(grep -Ec " build=$build( |$)" "$out/results.txt")" = 10 ] &&
       [ "$(grep -Ec " host=$(hostname)( |$)" "$out/results.txt")" = 10 ]' "every line names the host and the build"
check 'grep -q "^campaigns: 10, .*violations: 2$" "$T/out" && grep -q "^  fixture-property  *2$" "$T/out"' \
  "the summary counts 10 campaigns and 2 violations"
scen=$(sed -n 's/^campaign seed=5 .* scenario=\([^ ]*\).*/\1/p' "$out/results.txt")
check '[ "$scen" = "$out/campaign-5.yaml" ] && [ -s "$scen" ] && [ -s "$out/campaign-5.log" ]' \
  "a failing campaign's scenario and log are in the campaign folder, named by absolute path"

# A resume over seeds 6 to 15 plays 11 to 15 alone and counts the ten asked for.
: >"$T/played.log"
camp QELO_RESUME=1 QELO_FIRST_SEED=6 bash "$top/tools/campaign.sh" 10 0.02
rc=$?
check '[ "$(sort -n "$T/played.log" | tr "\n" " ")" = "11 12 13 14 15 " ]' \
  "a resume with a new first seed plays only the seeds asked for without a result"
check '[ $rc = 1 ] && grep -q "^campaigns: 10, .*violations: 2$" "$T/out"' \
  "and its summary counts the ten asked for (6 to 15: violations 10 and 15)"

# Seeds of 15 digits are counted as themselves (no rounding on the way).
out=$T/results-big
camp QELO_FIRST_SEED=999999999999998 bash "$top/tools/campaign.sh" 2 0.02
rc=$?
check '[ $rc = 0 ] && [ "$(seeds)" = "999999999999998 999999999999999 " ]' "seeds of 15 digits are counted"
out=$T/results

# A real violation, shrunk: on heater elements of 30 kW (a fault put in on purpose) a campaign of
# the first five breaks a property; its shrunk file is named in the line and the summary, in the
# campaign folder.
printf 'station:\n  heat:\n    main_heater: {power_w: 30000}\n' >"$T/hot.yaml"
cat >"$T/hot-sim" <<EOF
#!/usr/bin/env bash
[ "\${1:-}" = --version ] && exec "$real" --version
exec "$real" --machine "$T/hot.yaml" "\$@"
EOF
chmod +x "$T/hot-sim"
out=$T/results-hot
env QELO_SIM="$T/hot-sim" QELO_CAMPAIGN_DIR="$out" QELO_SHRINK_TRIALS=40 QELO_JOBS=4 \
  bash "$top/tools/campaign.sh" 5 0.1 >"$T/out" 2>"$T/err"
rc=$?
cat "$T/out" "$T/err"
shrunk=$(sed -n 's/.* shrunk=\([^ ]*\).*/\1/p' "$out/results.txt")
check '[ $rc = 1 ] && [ -n "$shrunk" ]' "a campaign on 30 kW elements breaks a property and is shrunk"
shrunk_sound() {
  local f
  for f in $shrunk; do
    [[ $f == "$out/shrunk-"*.yaml ]] && [ -s "$f" ] && grep -qxF "  shrunk: $f" "$T/out" || return 1
  done
}
check 'shrunk_sound' "its shrunk file is in the folder, named in the summary"
out=$T/results

# Refusals, each exit 2 with its reason, playing nothing.
: >"$T/played.log"
camp QELO_RESUME=1 bash "$top/tools/campaign.sh" 10 0.05
rc=$?
check '[ $rc = 2 ] && grep -q "holds campaigns of 0.02 h, not 0.05 h" "$T/err"' "a resume with other hours is refused"
camp bash "$top/tools/campaign.sh" ten 0.02
rc=$?
check '[ $rc = 2 ] && grep -q "COUNT must be a whole number" "$T/err"' "a count that is no number is refused"
camp QELO_SIM=/nonexistent bash "$top/tools/campaign.sh" 3 0.02
rc=$?
check '[ $rc = 2 ] && grep -q "no twin at /nonexistent" "$T/err"' "a missing twin is refused"
(
  flock -n 9 || exit 1
  camp QELO_RESUME=1 bash "$top/tools/campaign.sh" 10 0.02
  [ $? = 2 ] && grep -q "another campaign run is using" "$T/err"
) 9>>"$out/.lock"
rc=$?
check '[ $rc = 0 ]' "a second run in a folder in use is refused"
camp QELO_SSHLOGINFILE="$T/no-such-file" bash "$top/tools/campaign.sh" 3 0.02
rc=$?
check '[ $rc = 2 ] && grep -q "cannot read QELO_SSHLOGINFILE" "$T/err"' "an unreadable machines file is refused"
check '[ ! -s "$T/played.log" ]' "nothing refused played a campaign"
check '[ "$(seeds)" = "$(seq 1 15 | tr "\n" " ")" ]' "and the folder still holds the results of seeds 1 to 15"

[ $fails = 0 ] && echo "campaign_tool_test: all passed" && exit 0
echo "campaign_tool_test: $fails failed"
exit 1
