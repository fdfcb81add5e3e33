#!/bin/bash
# The link figures of every file of the shared collection with DAC streams (catalog column
# n_90_95_stream), with the streams as writes of their own and from held copies, and the late
# buffers of the simulated Korvel over each whole track, played in real time, a few at a time:
#   bench/link-figures.sh [BUILD_DIR] [PARALLEL]
# The build needs the benchmarks (cmake -DMARLINET_BENCH=ON). Keep PARALLEL below the free cores:
# each play busy-waits one core for the link's pacing, and a starved one falls behind.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
parallel=${2:-6}
shared=$here/../shared/vgm
[ -d "$shared" ] || shared=$here/../../shared/vgm
[ -f "$shared/catalog.tsv" ] || { echo "no shared collection with a catalog" >&2; exit 1; }
bench=$build/bench/bench_app_link
mapfile -t files < <(awk -F'\t' -v dir="$shared" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $col["n_90_95_stream"] > 0 { print dir "/" $col["path"] }' "$shared/catalog.tsv")
"$bench" "${files[@]}"
for f in "${files[@]}"; do
    for form in writes copies; do
        printf '%s\0%s\0' "$form" "$f"
    done
done | xargs -0 -n 2 -P "$parallel" sh -c '"$0" --device "$1" "$2" || true' "$bench" | sort
