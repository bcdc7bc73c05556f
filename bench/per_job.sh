#!/bin/bash
# The cost of one job: formwright started on a small job for a pcl queue
# whose compiled definition has 21 records (twenty lists of 50 choices and
# the pcl block), many times over, against cat of the same job; the per-job
# overhead is the difference of the medians.  Then the same with 199
# records, as many as the reader takes, and 10,000 choices, to show that
# reading the definition grows linearly with its size.  Every job must come
# out with its codes: a definition the reader refused would not.
#   bench/per_job.sh [build-folder] | --use <build>
# Environment: BENCH_JOBS (jobs per run, default 200), BENCH_RUNS (default 7).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
jobs=${BENCH_JOBS:-200}
runs=${BENCH_RUNS:-7}
bench_build "$@"
bench_pcl_queue bench_1k 1000 21
bench_pcl_queue bench_10k 10000 199
job=$build/bench-job-small.pcl
printf '\033E\033&l0O small job of a few lines\r\n\f' > "$job"

# Seconds for $jobs runs of the command on the job.
batch() {
    local t0 t1
    t0=$(now)
    for _ in $(seq "$jobs"); do "$@" < "$job" > /dev/null; done
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

out=$build/bench-job-small.out
for q in bench_1k bench_10k; do
    "$fw" -q "$q" < "$job" > "$out" || { echo "per_job.sh: formwright failed on $q" >&2; exit 1; }
    if ! printf '\033%%-12345X@PJL\n' | cmp -s -n 14 - "$out"; then
        echo "per_job.sh: $q's job came out without its codes" >&2
        exit 1
    fi
done
printf '%d jobs per run, %d paired runs\n' "$jobs" "$runs"
c=() k1=() k10=()
for _ in $(seq "$runs"); do
    c+=("$(batch cat)")
    k1+=("$(batch "$fw" -q bench_1k -s job)")
    k10+=("$(batch "$fw" -q bench_10k -s job)")
done
mc=$(median "${c[@]}") m1=$(median "${k1[@]}") m10=$(median "${k10[@]}")
per() { awk -v t="$1" -v n="$jobs" 'BEGIN { printf "%.3f", t * 1000 / n }'; }
printf 'cat                                       %s ms per job\n' "$(per "$mc")"
printf 'formwright, 21 records, 1,000 choices     %s ms per job   overhead %s ms\n' "$(per "$m1")" \
    "$(awk -v a="$m1" -v b="$mc" -v n="$jobs" 'BEGIN { printf "%.3f", (a - b) * 1000 / n }')"
printf 'formwright, 199 records, 10,000 choices   %s ms per job   overhead %s ms\n' "$(per "$m10")" \
    "$(awk -v a="$m10" -v b="$mc" -v n="$jobs" 'BEGIN { printf "%.3f", (a - b) * 1000 / n }')"
printf 'definition sizes: %s and %s bytes; overhead ratio 10k/1k %s\n' \
    "$(stat -c %s "$root/usr/qelprint/etc/printers/bin/bench_1k.pdd")" \
    "$(stat -c %s "$root/usr/qelprint/etc/printers/bin/bench_10k.pdd")" \
    "$(awk -v a="$m10" -v b="$m1" -v c="$mc" 'BEGIN { printf "%.2f", (a - c) / (b - c) }')"
