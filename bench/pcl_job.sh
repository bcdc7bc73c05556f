#!/bin/bash
# A 1 GiB PCL job through a formatting queue (compiled definition, codes
# around the job) against cat in the same place of the same pipeline, with
# the job through a pipe and from the job file itself on standard input.
# Runs are paired (cat, formwright, cat, ...) and the median of the pair
# ratios is printed.
#   bench/pcl_job.sh [build-folder]     configure and build a release build
#                                       whose QEL_ROOT is <build-folder>/root
#   bench/pcl_job.sh --use <build>      use an existing build with a QEL_ROOT
# Environment: BENCH_SIZE (bytes, default 1 GiB), BENCH_RUNS (default 7).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
size=${BENCH_SIZE:-1073741824}
runs=${BENCH_RUNS:-7}
bench_build "$@"
queue=bench_pcl
bench_pcl_queue "$queue" 1000

# The job: incompressible bytes, made once and kept in the page cache.
job=$build/bench-job.bin
if [ ! -f "$job" ] || [ "$(stat -c %s "$job")" != "$size" ]; then
    head -c "$size" /dev/urandom > "$job"
fi
cat "$job" > /dev/null

# The codes around the job, from an empty job (the end-of-job code is the
# definition's 11-byte string2); a small job must pass unchanged between.
empty=$build/bench-empty.out
small=$build/bench-small.bin
printf '' | "$fw" -q "$queue" -s bench > "$empty"
codes=$(stat -c %s "$empty")
head -c 100000 "$job" > "$small"
if ! "$fw" -q "$queue" -f "$small" -s bench |
    cmp -s - <(head -c $((codes - 11)) "$empty"; cat "$small"; tail -c 11 "$empty"); then
    echo "pcl_job.sh: formwright changed the job" >&2
    exit 1
fi

# One timed run of $@ into a counting reader; source pipe: the job
# through a pipe; source file: the job file itself on standard input.
time_one() {
    local source=$1; shift
    local t0 t1 count
    t0=$(now)
    if [ "$source" = pipe ]; then
        count=$(cat "$job" | "$@" | wc -c)
    else
        count=$("$@" < "$job" | wc -c)
    fi
    t1=$(now)
    case "$1" in
    cat) want=$size ;;
    *) want=$((size + codes)) ;;
    esac
    if [ "$count" != "$want" ]; then
        echo "pcl_job.sh: $1 passed $count bytes, not $want" >&2
        exit 1
    fi
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

printf 'job: %d bytes into a pipe, %d paired runs\n' "$size" "$runs"
for source in pipe file; do
    cat_times=() fw_times=() ratios=()
    for _ in $(seq "$runs"); do
        c=$(time_one "$source" cat)
        f=$(time_one "$source" "$fw" -q "$queue" -s bench)
        cat_times+=("$c") fw_times+=("$f") ratios+=("$(ratio "$f" "$c")")
    done
    printf 'source %s\n' "$source"
    printf '  cat        median %7.3f s\n' "$(median "${cat_times[@]}")"
    printf '  formwright median %7.3f s   (%d bytes of codes around the job)\n' \
        "$(median "${fw_times[@]}")" "$codes"
    printf '  median ratio formwright/cat %s (target at most 0.5)\n' "$(median "${ratios[@]}")"
done
