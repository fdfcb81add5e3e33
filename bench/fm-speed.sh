#!/bin/bash
# FM chip speed figures for one or more build trees, side by side on one pinned core:
#   bench/fm-speed.sh [-c CORE] [-n RUNS] BUILD_DIR...
# Each build needs marlinet-render and the benchmarks (cmake -DMARLINET_BENCH=ON). The dense
# streams come from the last build's bench_emu_render --write (older trees lack the option). Prints, per build: the render
# speed of marlinet-render on the dense YM2612 and YM2413 streams (best of RUNS, CPU time), the
# engine benchmarks, and the instructions per output frame counted by callgrind (if installed).
# Timings on a shared machine vary; the instruction counts do not.
set -eu
core=0
runs=5
while getopts c:n: opt; do
    case $opt in
    c) core=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-c CORE] [-n RUNS] BUILD_DIR..." >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"${!#}/bench/bench_emu_render" --write "$dir" > /dev/null
[ -f "$dir/dense-ym2413.vgm" ] || { echo "${!#}/bench/bench_emu_render cannot write the streams" >&2; exit 1; }
frames=$((60 * 44100))

# The builds take turns run by run, so that a slower stretch of a shared machine falls on all of them.
for chip in ym2612 ym2413; do
    declare -A best=()
    for _ in $(seq "$runs"); do
        for build in "$@"; do
            t=$( { TIMEFORMAT='%3U %3S'; time taskset -c "$core" "$build/tools/marlinet-render" \
                "$dir/dense-$chip.vgm" "$dir/out.wav" --seconds 60 > /dev/null 2>&1; } 2>&1 | tail -1 | awk '{print $1 + $2}')
            if [ -z "${best[$build]:-}" ] || awk "BEGIN {exit !($t < ${best[$build]})}"; then best[$build]=$t; fi
        done
    done
    for build in "$@"; do
        printf '%-8s %-40s marlinet-render %6.3f s CPU = %5.0fx real time\n' "$chip" "$build" "${best[$build]}" \
            "$(awk "BEGIN {print 60 / ${best[$build]}}")"
    done
    unset best
done

# The engine benchmarks, three rounds in turns (each benchmark prints its own best of several).
for round in 1 2 3; do
    for build in "$@"; do
        echo "== $build (round $round)"
        taskset -c "$core" "$build/bench/bench_emu_ym2612"
        taskset -c "$core" "$build/bench/bench_emu_ym2413"
        if [ -x "$build/bench/bench_emu_skip" ]; then taskset -c "$core" "$build/bench/bench_emu_skip"; fi
    done
done

if command -v valgrind > /dev/null; then
    for chip in ym2612 ym2413; do
        for build in "$@"; do
            ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/tools/marlinet-render" \
                "$dir/dense-$chip.vgm" "$dir/out.wav" --seconds 60 2>&1 | awk '/Collected/ {print $4}')
            printf '%-8s %-40s %6.0f instructions per output frame (%s in all)\n' "$chip" "$build" \
                "$(awk "BEGIN {print $ir / $frames}")" "$ir"
        done
    done
fi
