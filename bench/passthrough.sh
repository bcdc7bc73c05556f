#!/bin/bash
# Pass-through speed of formwright against cat on the same 1 GiB job.
# Runs are paired (cat, formwright, cat, ...) and the median of the pair
# ratios is printed, with the job through a pipe and from the file itself
# on standard input, each once with standard output on /dev/null and once
# into a pipe.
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

# One timed pipeline: the job into $@, out to the sink.
#   source pipe: the job through a pipe; source file: the file itself
#   sink null: standard output is /dev/null
#   sink pipe: standard output is a pipe into a counting reader
time_one() {
    local source=$1 sink=$2; shift 2
    local t0 t1 count
    t0=$(now)
    if [ "$source" = pipe ] && [ "$sink" = null ]; then
        cat "$job" | "$@" > /dev/null
    elif [ "$sink" = null ]; then
        "$@" < "$job" > /dev/null
    else
        if [ "$source" = pipe ]; then
            count=$(cat "$job" | "$@" | wc -c)
        else
            count=$("$@" < "$job" | wc -c)
        fi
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

printf 'job: %d bytes, %d paired runs\n' "$size" "$runs"
for source in pipe file; do
    for sink in null pipe; do
        cat_times=() fw_times=() ratios=()
        for _ in $(seq "$runs"); do
            c=$(time_one "$source" "$sink" cat)
            f=$(time_one "$source" "$sink" "$fw" -q "$queue")
            cat_times+=("$c") fw_times+=("$f") ratios+=("$(ratio "$f" "$c")")
        done
        printf 'source %-4s sink %-4s  cat median %7.3f s   formwright median %7.3f s   median ratio %s\n' \
            "$source" "$sink" "$(median "${cat_times[@]}")" "$(median "${fw_times[@]}")" \
            "$(median "${ratios[@]}")"
    done
done
echo "(target: at most 0.5 into a pipe)"
