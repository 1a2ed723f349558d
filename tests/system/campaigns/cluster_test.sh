#!/usr/bin/env bash
# Campaigns over a cluster that loses machines (tools/campaign.sh with QELO_SSHLOGINFILE):
#   tests/system/campaigns/cluster_test.sh QELO_SIM
# Builds a small cluster in network namespaces: a head and seven hosts, each host with its own
# sshd (Debian's openssh-server) on its own address, reached with a key and a known_hosts made
# here; the head plays too (":"). Host a refuses connections from the start, host b's sshd and
# everything on b are killed mid-run, host c's link goes down for a while, host d's twin is of
# another build, host e is sound, host f's rsync sends nothing back, host g lacks perl and
# rsync. Shows that every seed is counted exactly once, of the right build, with its files on
# the head, that a shortfall names exactly the seeds without a result, that a resume plays
# exactly those, and that a result whose files are lost on the way is not counted. Needs root
# (namespaces); exit 77 (skipped) without it. Addresses are only those of the namespaces made
# here; everything made is removed on any exit.
set -euo pipefail
real=$(readlink -f "${1:?usage: cluster_test.sh QELO_SIM}")
top=$(cd "$(dirname "$0")/../../.." && pwd)
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces"
for c in ip /usr/sbin/sshd ssh ssh-keygen parallel rsync perl; do
  command -v "$c" >/dev/null || skip "needs $c (tools/install-deps.sh)"
done
ip netns add "qcprobe$$" 2>/dev/null || skip "cannot make network namespaces here"
ip netns del "qcprobe$$"

fails=0
check() {
  if eval "$1"; then echo "ok: $2"; else
    echo "FAILED: $2"
    fails=$((fails + 1))
  fi
}

T=$(mktemp -d /tmp/qelo-cluster.XXXXXX)
tag=qc$$
hosts=(a b c d e f g)
cleanup() {
  set +e
  for h in "${hosts[@]}" head; do
    ns=$tag-$h
    ip netns list 2>/dev/null | grep -q "^$ns\b" || continue
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  # Parallel's folders of jobs whose connection was cut: it leaves them on the host.
  [ -f "$T/jobdirs" ] && while read -r d; do
    case $d in */.parallel/tmp/?*) rm -rf "$d" ;; esac
  done <"$T/jobdirs"
  [ -f "$T/workdirs" ] && while read -r d; do rm -rf "$d"; done <"$T/workdirs"
  rm -rf "$T"
}
trap cleanup EXIT

# The network: the head's namespace holds one veth end per host, 10.213.N.1/24 on the head and
# 10.213.N.2/24 on host N.
ip netns add "$tag-head"
ip -n "$tag-head" link set lo up
addr=()
for i in "${!hosts[@]}"; do
  h=${hosts[$i]} n=$((i + 1))
  ip netns add "$tag-$h"
  ip -n "$tag-$h" link set lo up
  ip link add "${tag}h$n" type veth peer name "${tag}x$n"
  ip link set "${tag}h$n" netns "$tag-head"
  ip link set "${tag}x$n" netns "$tag-$h"
  ip -n "$tag-head" addr add "10.213.$n.1/24" dev "${tag}h$n"
  ip -n "$tag-$h" addr add "10.213.$n.2/24" dev "${tag}x$n"
  ip -n "$tag-head" link set "${tag}h$n" up
  ip -n "$tag-$h" link set "${tag}x$n" up
  addr[$i]=10.213.$n.2
done
a=${addr[0]} b=${addr[1]} c=${addr[2]} d=${addr[3]} e=${addr[4]} f=${addr[5]} g=${addr[6]}

# ssh: a host key, a client key, the known_hosts with every host, a client configuration.
ssh-keygen -q -t ed25519 -N '' -f "$T/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$T/key"
cp "$T/key.pub" "$T/authorized_keys"
for x in "${addr[@]}"; do echo "$x $(cut -d' ' -f1,2 "$T/hostkey.pub")"; done >"$T/known_hosts"
cat >"$T/ssh_config" <<EOF
Host *
  User root
  IdentityFile $T/key
  IdentitiesOnly yes
  UserKnownHostsFile $T/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  LogLevel ERROR
EOF
cat >"$T/sshd_config" <<EOF
Port 22
HostKey $T/hostkey
AuthorizedKeysFile $T/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 200
MaxSessions 200
LogLevel ERROR
EOF
mkdir -p /run/sshd
# The hosts run the commands of the head through root's shell, which would read this machine's
# own start-up files (~/.bashrc and the like): what they do (a prompt, a version manager that
# waits for a lock a killed shell left) is not part of what is tested, and the killing of host
# b must not leave anything of them behind. Each sshd runs in the mount namespace that
# `ip netns exec` makes (its mounts stay there), with those files read as empty.
home=$(getent passwd root | cut -d: -f6)
start_sshd() { # host index, further sshd options
  local h=${hosts[$1]}
  ip netns exec "$tag-$h" sh -c 'for f in "$0"/.bashrc "$0"/.bash_profile "$0"/.bash_login "$0"/.profile; do
      [ -f "$f" ] && mount --bind /dev/null "$f"
    done
    exec "$@"' "$home" \
    /usr/sbin/sshd -f "$T/sshd_config" -o "ListenAddress=${addr[$1]}" \
    -o "PidFile=$T/sshd-$h.pid" -E "$T/sshd-$h.log" "${@:2}"
}
for i in 1 2 3 4; do start_sshd "$i"; done # a (0) refuses: no sshd listens there
# On f an rsync that sends nothing: files of its campaigns never come back.
mkdir -p "$T/fakebin"
printf '#!/bin/sh\nexit 12\n' >"$T/fakebin/rsync"
chmod +x "$T/fakebin/rsync"
start_sshd 5 -o "SetEnv=PATH=$T/fakebin:/usr/sbin:/usr/bin:/sbin:/bin"
# On g a PATH with bash alone: parallel's perl and rsync are missing there.
mkdir -p "$T/bashonly"
ln -s "$(command -v bash)" "$T/bashonly/bash"
start_sshd 6 -o "SetEnv=PATH=$T/bashonly"

# The twin the hosts run: the real one, a second longer (so that the run lasts while hosts are
# lost), every play logged with the host and a QELO_ setting it was given; every fifth seed
# reports a violation, as a twin would; on host d it is of another build.
cat >"$T/qelo-sim" <<EOF
#!/usr/bin/env bash
server=\${SSH_CONNECTION:-head x head}
server=\$(echo "\$server" | cut -d' ' -f3)
if [ "\${1:-}" = --version ]; then
  [ "\$server" = "$d" ] && { echo "qelo-sim build 0000000000000000000000000000000000000000"; exit 0; }
  exec "$real" --version
fi
source "$top/tests/support/campaign_twin.sh"
campaign_args "\$@"
# The campaign script's work folder and parallel's folder of the job (the one it plays in),
# which a host that is lost leaves behind.
[ -n "\$kv" ] && dirname "\$kv" >>"$T/workdirs"
echo "\$PWD" >>"$T/jobdirs"
echo "\$seed \$server \${QELO_TEST_TAG:-unset}" >>"$T/played.log"
sleep 1
play_real "$real" "\$@"
EOF
chmod +x "$T/qelo-sim"
printf '%s\n' "1/:" "2/$a" "2/$b" "2/$c" "2/$d" "2/$e" "2/$g" >"$T/machines"
me=$(hostname)

N=30
out=$T/results
run() { # QELO_RESUME value [machines file]; output in $T/run-$1.{out,err}
  set +e
  ip netns exec "$tag-head" env QELO_SIM="$T/qelo-sim" QELO_SSHLOGINFILE="${2:-$T/machines}" \
    QELO_SSH="ssh -F $T/ssh_config" QELO_SSH_CONNECT_TIMEOUT=2 QELO_SSH_ALIVE_INTERVAL=2 \
    QELO_CAMPAIGN_DIR="$out" QELO_FIRST_SEED="${FIRST:-1}" QELO_SHRINK=0 QELO_TEST_TAG=passed-on \
    QELO_ROUNDS=1 QELO_RETRIES=2 QELO_RESUME="$1" \
    bash "$top/tools/campaign.sh" "$N" 0.02 >"$T/run-$1.out" 2>"$T/run-$1.err"
  echo $? >"$T/run-$1.rc"
  set -e
}

# The first run, with host b killed after its second play and c's link down for 8 s then (its
# connections end after 3 keepalives unanswered, 6 s).
run 0 &
runner=$!
for _ in $(seq 1 300); do
  played_b=$(grep -c " $b " "$T/played.log" 2>/dev/null) || played_b=0
  [ "$played_b" -ge 2 ] && break
  sleep 0.1
done
for p in $(ip netns pids "$tag-b"); do kill -9 "$p" 2>/dev/null || true; done
ip -n "$tag-c" link set "${tag}x3" down
sleep 8
ip -n "$tag-c" link set "${tag}x3" up
wait "$runner"
rc1=$(cat "$T/run-0.rc")
cat "$T/run-0.out" "$T/run-0.err"

seeds_in() { sed -n 's/^campaign seed=\([0-9]*\) .*/\1/p' "$1" | sort -n; }
missing() { comm -23 <(seq 1 "$N" | sort) <(seeds_in "$out/results.txt" | sort) | sort -n; }
# Every line: a seed asked for, once; host b, c, e or the head; the real build; its files on the
# head.
lines_sound() {
  local build line x
  build=$("$real" --version | cut -d' ' -f3)
  [ -z "$(seeds_in "$out/results.txt" | uniq -d)" ] || return 1
  while read -r line; do
    [[ " $line " == *" build=$build "* ]] || return 1
    [[ " $line " =~ \ host=($b|$c|$e|$me)\  ]] || return 1
    [[ " $line " == *" result=ok "* ]] || [[ " $line " == *" scenario="*" log="* ]] || return 1
    for x in $line; do
      case $x in scenario=* | log=* | shrunk=*) [[ ${x#*=} == "$out/"* ]] && [ -s "${x#*=}" ] || return 1 ;; esac
    done
  done <"$out/results.txt"
}
check '[ "$rc1" = 1 ] || [ "$rc1" = 3 ]' "the first run fails: violations (1) or a shortfall (3); it gave $rc1"
check 'lines_sound' "each seed once, of host b, c, e or the head, of the head's build, with its files on the head"
check 'grep -q "$a left out: cannot reach it" "$T/run-0.err"' "host a (refusing) is left out"
check 'grep -q "$d left out: its twin is build 0000" "$T/run-0.err"' "host d (another build) is left out"
check 'grep -q "$g left out: it lacks perl, .*rsync" "$T/run-0.err"' "host g (no perl, no rsync) is left out, naming what it lacks"
check '! grep -q " $a \| $d \| $g " "$T/played.log"' "hosts a, d and g play nothing"
check 'grep -q " head " "$T/played.log" && grep -q " host=$me " "$out/results.txt"' "the head plays too"
check 'grep -q " $e passed-on$" "$T/played.log" && ! grep -qv " passed-on$" "$T/played.log"' \
  "every play, on the hosts too, saw the QELO_ settings of the head"
check '[ -z "$(ls "$out" | grep shrunk-)" ]' "QELO_SHRINK=0 reached every host: nothing shrunk"
# A seed is played more than once only when a try of it was on a host that was lost (b or c).
replayed_sound() {
  awk -v b="$b" -v c="$c" '{ n[$1]++; if ($2 == b || $2 == c) lost[$1] = 1 }
    END { for (s in n) if (n[s] > 1 && !(s in lost)) { print "seed " s " played twice"; exit 1 } }' \
    "$T/played.log"
}
check 'replayed_sound' "a seed is played again only after a try on a lost host"
lost=$(missing | tr '\n' ' ')
if [ "$rc1" = 3 ]; then
  named=$(sed -n 's/.*have no result.*: seeds \(.*\); QELO_RESUME.*/\1/p' "$T/run-0.err")
  expanded=$(for r in $named; do seq "${r%-*}" "${r#*-}"; done | tr '\n' ' ')
  check '[ -n "$lost" ] && [ "$expanded" = "$lost" ]' "the shortfall names exactly the seeds without a result ($lost)"
else
  check '[ -z "$lost" ] && grep -q "^campaigns: $N," "$T/run-0.out"' "no shortfall: all $N counted"
fi
check 'grep -q "^  fixture-property  *$(seeds_in "$out/results.txt" | awk "\$1 % 5 == 0" | wc -l)$" "$T/run-0.out"' \
  "the violations are counted, one per fifth seed played"

# A result lost after the run (seeds 4 and 10 taken out): the resume plays exactly the seeds
# without a result, with the sound hosts (b is still dead).
grep -v '^campaign seed=4 \|^campaign seed=10 ' "$out/results.txt" >"$T/kept" && cp "$T/kept" "$out/results.txt"
want=$(missing | tr '\n' ' ')
played_before=$(wc -l <"$T/played.log")
run 1
cat "$T/run-1.out" "$T/run-1.err"
# (A campaign whose connection a loaded machine drops is tried again: the seeds, not the tries.)
played=$(tail -n +$((played_before + 1)) "$T/played.log" | cut -d' ' -f1 | sort -nu | tr '\n' ' ')
check '[ "$played" = "$want" ]' "the resume plays exactly the seeds without a result: $want (played: $played)"
check '[ "$(cat "$T/run-1.rc")" = 1 ]' "the resume ends with the violations' status 1"
check 'lines_sound && [ -z "$(missing)" ]' "every seed now has exactly one sound result"
check 'grep -q "^campaigns: $N, .*violations: 6$" "$T/run-1.out"' "the summary counts all $N campaigns, 6 violations"

# Files that do not come back: on f alone, seeds 5 to 10 in another folder. The violations of
# seeds 5 and 10 lose their files, so their lines are not taken; the rest counts.
echo "3/$f" >"$T/machines-f"
out=$T/results-f N=6 FIRST=5
run 0 "$T/machines-f"
cat "$T/run-0.out" "$T/run-0.err"
check '[ "$(cat "$T/run-0.rc")" = 3 ] && grep -q "have no result.*: seeds 5 10;" "$T/run-0.err"' \
  "files lost on the way back: the run fails naming seeds 5 and 10"
check '[ "$(grep -c "its file campaign-.*.yaml did not come back" "$out/rejected.txt")" = 2 ]' \
  "their lines are not taken, with the reason"
check '[ "$(seeds_in "$out/results.txt" | tr "\n" " ")" = "6 7 8 9 " ]' "the four other seeds count"

[ $fails = 0 ] && echo "cluster_test: all passed" && exit 0
echo "cluster_test: $fails failed"
exit 1
