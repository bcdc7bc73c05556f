#!/bin/bash
# Pass-through speed of formwright against cat on the same 1 GiB job.
#   bench/passthrough.sh [build-folder]      configure and build a release
#                                            build whose QEL_ROOT is
#                                            <build-folder>/root
#   bench/passthrough.sh --use <build>       use an existing build; its
#                                            QEL_ROOT must not be empty
# Environment: BENCH_SIZE (bytes, default 1 GiB), BENCH_RUNS (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${BENCH_SIZE:-1073741824}
runs=${BENCH_RUNS:-5}

if [ "${1:-}" = "--use" ]; then
    build=$(cd "${2:?build folder}" && pwd)
    root=$(sed -n 's/^QEL_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
else
    build=${1:-$top/build-bench}
    mkdir -p "$build"
    build=$(cd "$build" && pwd)
    root=$build/root
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_ROOT="$root" >/dev/null
    cmake --build "$build" --target formwright -j "$(nproc)" >/dev/null
fi
if [ -z "$root" ]; then
    echo "passthrough.sh: the build has no QEL_ROOT tree of its own" >&2
    exit 1
fi
fw=$build/bin/formwright

# A pass-through queue in the bench tree.
queue=bench_passthrough
qdir=$root/usr/spool/qel/spoolkit/vir_queues/$queue
mkdir -p "$qdir"
printf 'ds_list=passthrough\nlocale=C\n' > "$qdir/.$queue"

# The job: incompressible bytes, made once and kept in the page cache.
job=$build/bench-job.bin
if [ ! -f "$job" ] || [ "$(stat -c %s "$job")" != "$size" ]; then
    head -c "$size" /dev/urandom > "$job"
fi
cat "$job" > /dev/null

now() { date +%s.%N; }

# One timed pipeline: the job through a pipe into $@, out to the sink.
#   sink null: standard output is /dev/null
#   sink pipe: standard output is a pipe into a counting reader
time_one() {
    local sink=$1; shift
    local t0 t1 count
    t0=$(now)
    if [ "$sink" = null ]; then
        cat "$job" | "$@" > /dev/null
    else
        count=$(cat "$job" | "$@" | wc -c)
        if [ "$count" != "$size" ]; then
            echo "passthrough.sh: $1 passed $count bytes of $size" >&2
            exit 1
        fi
    fi
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

best() { printf '%s\n' "$@" | sort -g | head -n 1; }

# The output must be the job, byte for byte.
if ! cat "$job" | "$fw" -q "$queue" | cmp -s - "$job"; then
    echo "passthrough.sh: formwright changed the job" >&2
    exit 1
fi

printf 'job: %d bytes through a pipe, best of %d runs\n' "$size" "$runs"
for sink in null pipe; do
    cat_times=() fw_times=()
    for _ in $(seq "$runs"); do
        cat_times+=("$(time_one "$sink" cat)")
        fw_times+=("$(time_one "$sink" "$fw" -q "$queue")")
    done
    c=$(best "${cat_times[@]}")
    f=$(best "${fw_times[@]}")
    printf 'sink %-4s  cat %7.3f s   formwright %7.3f s   ratio %.3f\n' \
        "$sink" "$c" "$f" "$(awk -v f="$f" -v c="$c" 'BEGIN { print f / c }')"
done
