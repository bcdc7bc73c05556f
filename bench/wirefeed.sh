#!/bin/bash
# Delivery speed of wirefeed against socat (and CUPS's socket backend when
# it is installed, Debian package cups): the same 1 GiB job to a sink on
# 127.0.0.2:9100, in a network namespace of its own.  First the whole road
# is checked byte for byte: formwright's output piped into the line
# agentline prints.
#   bench/wirefeed.sh [build-folder]      configure and build a release
#                                         build whose QEL_ROOT is
#                                         <build-folder>/root
#   bench/wirefeed.sh --use <build>       use an existing build; its
#                                         QEL_ROOT must not be empty
# Environment: BENCH_SIZE (bytes, default 1 GiB), BENCH_RUNS (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${BENCH_SIZE:-1073741824}
runs=${BENCH_RUNS:-5}

if [ -z "${WIREFEED_BENCH_NETNS:-}" ]; then
    # The sink's port is fixed: run again in a namespace with loopback up.
    exec env WIREFEED_BENCH_NETNS=1 unshare -rn bash -c \
        'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

if [ "${1:-}" = "--use" ]; then
    build=$(cd "${2:?build folder}" && pwd)
    root=$(sed -n 's/^QEL_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
else
    build=${1:-$top/build-bench}
    mkdir -p "$build"
    build=$(cd "$build" && pwd)
    root=$build/root
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_ROOT="$root" >/dev/null
    cmake --build "$build" --target formwright agentline wirefeed_cmd -j "$(nproc)" >/dev/null
fi
if [ -z "$root" ]; then
    echo "wirefeed.sh: the build has no QEL_ROOT tree of its own" >&2
    exit 1
fi
wf=$build/bin/wirefeed
sink_host=127.0.0.2

# A pass-through queue whose device is the sink, and the agent where
# agentline's line looks for it.
queue=bench_wirefeed
spool=$root/usr/spool/qel/spoolkit
mkdir -p "$spool/vir_queues/$queue" "$spool/vir_devices" "$root/usr/qelprint/bin"
printf 'ds_list=passthrough\nlocale=C\ndevice_name=%s\n' "$queue" > "$spool/vir_queues/$queue/.$queue"
printf 'transport_type=network\nnetwork_host=%s\n' "$sink_host" > "$spool/vir_devices/$queue"
ln -sf "$wf" "$root/usr/qelprint/bin/wirefeed"

job=$build/bench-job.bin
if [ ! -f "$job" ] || [ "$(stat -c %s "$job")" != "$size" ]; then
    head -c "$size" /dev/urandom > "$job"
fi
cat "$job" > /dev/null

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
# Wait until something listens on the sink's port.
await_sink() {
    for _ in $(seq 100); do
        if ss -ltnH "sport = :9100" | grep -q .; then return 0; fi
        sleep 0.05
    done
    echo "wirefeed.sh: the sink did not start" >&2
    exit 1
}

# The whole road, checked: formwright | the line agentline prints.
verdict=$build/bench-wirefeed.cmp
socat -u TCP-LISTEN:9100,bind=$sink_host,reuseaddr - | cmp - "$job" > "$verdict" 2>&1 &
checker=$!
await_sink
line=$("$build/bin/agentline" -q "$queue" -u bench -h localhost -j bench)
echo "agentline: $line"
"$build/bin/formwright" -q "$queue" < "$job" | sh -c "$line"
if ! wait "$checker"; then
    echo "wirefeed.sh: the sink did not get the job byte for byte: $(cat "$verdict")" >&2
    exit 1
fi
echo "end to end: formwright | wirefeed delivered $size bytes unchanged"

# A sink that takes every connection and throws the bytes away.
socat -u TCP-LISTEN:9100,bind=$sink_host,reuseaddr,fork OPEN:/dev/null &
pids+=($!)
await_sink

now() { date +%s.%N; }
time_one() {
    local t0 t1
    t0=$(now)
    "$@" < "$job" > /dev/null
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

# CUPS's socket backend started as the spooler starts it for a job file:
# the file is its sixth argument (with the job on standard input instead it
# waits on a side channel that only the spooler opens).  A run that fails or
# outlasts the time-out fails the row; its messages are kept in cups_log.
cups=/usr/lib/cups/backend/socket
cups_limit=$((60 + size / 16777216))
cups_log=$build/bench-wirefeed-cups.log
cups_status=0
cups_one() {
    local t0 t1
    t0=$(now)
    DEVICE_URI="socket://$sink_host:9100" timeout "$cups_limit" \
        "$cups" 1 bench bench 1 "" "$job" < /dev/null > /dev/null 2> "$cups_log" || return $?
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

wf_times=() socat_times=() cups_times=()
for _ in $(seq "$runs"); do
    wf_times+=("$(time_one "$wf" "$sink_host")")
    socat_times+=("$(time_one socat -u - "TCP:$sink_host:9100")")
    if [ -x "$cups" ] && [ "$cups_status" = 0 ]; then
        if t=$(cups_one); then cups_times+=("$t"); else cups_status=$?; fi
    fi
done
w=$(best "${wf_times[@]}")
s=$(best "${socat_times[@]}")
printf 'job: %d bytes from a file, best of %d runs\n' "$size" "$runs"
printf 'wirefeed %7.3f s   socat %7.3f s   ratio wirefeed/socat %.3f\n' "$w" "$s" \
    "$(awk -v a="$w" -v b="$s" 'BEGIN { print a / b }')"
if [ ! -x "$cups" ]; then
    echo "(CUPS's socket backend is not installed: Debian package cups)"
elif [ "$cups_status" = 124 ]; then
    printf 'cups socket backend FAILED: no end within %d s (see %s)\n' "$cups_limit" "$cups_log"
    exit 1
elif [ "$cups_status" != 0 ]; then
    printf 'cups socket backend FAILED: status %d (see %s)\n' "$cups_status" "$cups_log"
    exit 1
else
    c=$(best "${cups_times[@]}")
    printf 'cups socket backend %7.3f s   ratio wirefeed/cups %.3f\n' "$c" \
        "$(awk -v a="$w" -v b="$c" 'BEGIN { print a / b }')"
fi
