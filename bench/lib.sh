# Shared set-up of the benchmark scripts (sourced, bash).
#   bench_build "$@"   sets build, root and fw from [build-folder] or
#                      --use <build>, building formwright and bench_pdd_gen
#   bench_pcl_queue q choices [records]   lays queue q on a generated
#                      definition of that many choices in records records
#                      (default 21: twenty lists and the pcl block)
#   now, median, ratio helpers
bench_build() {
    if [ "${1:-}" = "--use" ]; then
        build=$(cd "${2:?build folder}" && pwd)
        root=$(sed -n 's/^QEL_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
    else
        build=${1:-$top/build-bench}
        mkdir -p "$build"
        build=$(cd "$build" && pwd)
        root=$build/root
        cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_ROOT="$root" >/dev/null
    fi
    if [ -z "$root" ]; then
        echo "$0: the build has no QEL_ROOT tree of its own" >&2
        exit 1
    fi
    cmake --build "$build" --target formwright bench_pdd_gen -j "$(nproc)" >/dev/null
    fw=$build/bin/formwright
}

# A pcl queue whose definition has $2 choices in ${3:-21} records; every
# option of the initialization sequence has a value.
bench_pcl_queue() {
    local q=$1 choices=$2 records=${3:-21}
    local bin=$root/usr/qelprint/etc/printers/bin qdir=$root/usr/spool/qel/spoolkit/vir_queues/$1
    mkdir -p "$bin" "$qdir"
    "$build/bin/bench_pdd_gen" "$records" "$choices" "$bin/$q.pdd" >/dev/null
    {
        printf 'ds_list=pcl\npdd=%s.pdd\nlocale=C\n' "$q"
        for i in $(seq 0 19); do printf 'pcl_opt%d=v%d\n' "$i" $((i % 3)); done
    } > "$qdir/.$q"
}

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'; }
