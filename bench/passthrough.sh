#!/bin/bash
# Pass-through speed of formwright against cat on the same 1 GiB job.
# Runs are paired (cat, formwright, cat, ...) and the median of the pair
# ratios is printed, once with standard output on /dev/null and once into
# a pipe.
#   bench/passthrough.sh [build-folder]      configure and build a release
#                                            build whose QEL_ROOT is
#                                            <build-folder>/root
#   bench/passthrough.sh --use <build>       use an existing build; its
#                                            QEL_ROOT must not be empty
# Environment: BENCH_SIZE (bytes, default 1 GiB), BENCH_RUNS (default 7).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
size=${BENCH_SIZE:-1073741824}
runs=${BENCH_RUNS:-7}
bench_build "$@"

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

# The output must be the job, byte for byte.
if ! cat "$job" | "$fw" -q "$queue" | cmp -s - "$job"; then
    echo "passthrough.sh: formwright changed the job" >&2
    exit 1
fi

printf 'job: %d bytes through a pipe, %d paired runs\n' "$size" "$runs"
for sink in null pipe; do
    cat_times=() fw_times=() ratios=()
    for _ in $(seq "$runs"); do
        c=$(time_one "$sink" cat)
        f=$(time_one "$sink" "$fw" -q "$queue")
        cat_times+=("$c") fw_times+=("$f") ratios+=("$(ratio "$f" "$c")")
    done
    printf 'sink %-4s  cat median %7.3f s   formwright median %7.3f s   median ratio %s\n' \
        "$sink" "$(median "${cat_times[@]}")" "$(median "${fw_times[@]}")" \
        "$(median "${ratios[@]}")"
done
echo "(target: at most 0.5 into a pipe)"
