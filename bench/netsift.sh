#!/bin/bash
# Discovery speed: one /24 of loopback addresses, many of them adapters
# answering through snmpd, the rest silent (dropped by nftables),
# scanned by netsift -t 1,0, by onesixtyone and by nmap in one run; then
# the peak memory of netsift over a /16 search list.
#   bench/netsift.sh [build-folder]    configure and build a release test
#                                      build in build-folder
#   bench/netsift.sh --use <build>     use an existing build (QEL_TESTS=ON)
# Environment: ANSWERING (adapters in the /24, 0 to 254, default 100).
# Runs in a network and mount namespace of its own (unshare -rnm).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
answering=${ANSWERING:-100}

if [ "${1:-}" != "--inside" ]; then
    if [ "${1:-}" = "--use" ]; then
        build=$(cd "${2:?build folder}" && pwd)
    else
        build=${1:-$top/build-bench}
        mkdir -p "$build"
        build=$(cd "$build" && pwd)
        cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=ON >/dev/null
        cmake --build "$build" --target netsift bench_sample_mib -j 6 >/dev/null
    fi
    exec unshare -rnm "$0" --inside "$build"
fi
build=$2
root=$(sed -n 's/^QEL_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -z "$root" ]; then
    echo "netsift.sh: the build has no QEL_ROOT tree of its own" >&2
    exit 1
fi
ip link set lo up
work=$(mktemp -d)
stop_agent() {
    local f pid
    for f in "$work"/snmpd*.pid; do
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        kill "$pid" 2>/dev/null || true
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    done
    rm -rf "$work"
}
trap stop_agent EXIT

# The compiled MIB, seen in this mount namespace only.
etc=$root/usr/qelprint/etc
mkdir -p "$etc"
mount -t tmpfs none "$etc"
"$build/bin/bench_sample_mib" "$etc/sifter.cmib"

# snmpd answering as the maker's adapter on the first $answering addresses;
# one snmpd takes only so many addresses, so each serves up to 100.
net=127.0.1
a=.1.3.6.1.4.1.40123
mkdir -p "$work/persist"
for first in $(seq 1 100 "$answering"); do
    last=$((first + 99 > answering ? answering : first + 99))
    addrs=""
    for i in $(seq "$first" "$last"); do addrs="$addrs${addrs:+,}udp:$net.$i:161"; done
    cat > "$work/snmpd$first.conf" <<EOF
agentaddress $addrs
rocommunity public default
override $a.1.1.1.0 integer 1
override $a.1.2.15.0 octet_str 0x0008
override $a.1.2.14.0 octet_str 0x410042004300
override $a.1.2.3.0 octet_str "774102C"
override $a.2.1.1.1.2.1 octet_str "Bench Printer"
override .1.3.6.1.2.1.1.1.0 octet_str "Bench Printer"
EOF
    SNMP_PERSISTENT_DIR=$work/persist MIBS= MIBDIRS=$work/none \
        /usr/sbin/snmpd -Lf "$work/snmpd$first.log" -C -c "$work/snmpd$first.conf" \
        -p "$work/snmpd$first.pid" -I override,vacm_conf,vacm_vars,system_mib
    for _ in $(seq 100); do
        snmpget -v1 -c public -t 0.1 -r 0 "$net.$last" $a.1.1.1.0 >/dev/null 2>&1 && break
        sleep 0.1
    done
done

# Every other address of the /24 swallows what it gets.
nft add table ip bench
nft add chain ip bench in '{ type filter hook input priority 0; }'
if [ "$answering" -lt 254 ]; then
    nft add rule ip bench in ip daddr $net.$((answering + 1))-$net.255 drop
fi

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

seq 1 254 | sed "s/^/$net./" > "$work/hosts"
echo public > "$work/communities"

t0=$(now)
/usr/bin/time -f %M -o "$work/ns.mem" "$build/bin/netsift" -I -t 1,0 -n $net.0 "$work/found" > /dev/null
ns=$(since "$t0")
found=$(wc -l < "$work/found")

t0=$(now)
onesixtyone -c "$work/communities" -i "$work/hosts" > "$work/onesixtyone.out" 2>&1 || true
os=$(since "$t0")
os_found=$(grep -c "Bench Printer" "$work/onesixtyone.out" || true)

t0=$(now)
nmap -n -Pn -sU -p161 --script snmp-sysdescr $net.0/24 > "$work/nmap.out" 2>&1 || true
nm=$(since "$t0")
nm_found=$(grep -c "Bench Printer" "$work/nmap.out" || true)

# The floor the schedule sets: bursts of limit/5 at 0..4 s, a finished probe
# starting the next at once, answering hosts taking no time, silent ones 1 s.
limit=236
floor=$(awk -v n=254 -v ans="$answering" -v lim="$limit" -v t=1 'BEGIN {
    burst = int(lim / 5); next_host = 1; out = 0; last = 0; nd = 0
    for (r = 0; r < 5 && next_host <= n; r++) {
        now = r
        # time-outs due by now free their slots and start the next hosts
        for (k = 1; k <= nd; k++) if (due[k] <= now && due[k] > 0) { due[k] = 0; out-- ; start(now) }
        for (b = 0; b < burst && next_host <= n; b++) start(now)
    }
    while (next_host <= n) {
        m = 0; for (k = 1; k <= nd; k++) if (due[k] > 0 && (m == 0 || due[k] < due[m])) m = k
        now = due[m]; due[m] = 0; out--; start(now)
    }
    for (k = 1; k <= nd; k++) if (due[k] > last) last = due[k]
    printf "%.1f", last
}
function start(at) {
    while (next_host <= n && out < lim) {
        h = next_host++
        if (h <= ans) continue     # answers at once; its slot starts the next
        due[++nd] = at + t; out++
        return
    }
}')

printf '/24 of %d addresses, %d answering adapters, the rest silent\n' 254 "$answering"
printf '  netsift -t 1,0   %7.3f s  (schedule floor %s s)  found %d  peak %d KiB\n' \
    "$ns" "$floor" "$found" "$(cat "$work/ns.mem")"
printf '  onesixtyone      %7.3f s  found %d   ratio netsift/onesixtyone %.3f\n' \
    "$os" "$os_found" "$(awk -v a="$ns" -v b="$os" 'BEGIN { print a / b }')"
printf '  nmap snmp-sysdescr %5.3f s  found %d   ratio netsift/nmap %.3f\n' \
    "$nm" "$nm_found" "$(awk -v a="$ns" -v b="$nm" 'BEGIN { print a / b }')"

# Memory over a /16: every address silent, an immediate time-out each.
nft add rule ip bench in ip daddr 127.2.0.0/16 drop
t0=$(now)
/usr/bin/time -f %M -o "$work/ns16.mem" "$build/bin/netsift" -I -t 0,0 -n 127.2.0.0 "$work/found16" > /dev/null
printf '/16 search list (64516 addresses, -t 0,0): %s s, peak %d KiB\n' "$(since "$t0")" "$(cat "$work/ns16.mem")"
