#!/usr/bin/env bash
# Painting the default tiled watermark onto a 6000 × 4000 canvas, beside decoding and
# re-encoding a JPEG of that size (vips copy in.jpg out.jpg[Q=90]): the watermark should
# cost at most a fifth of that, so that it is never the slow part of an image export.
#
# Usage: bench/painting-vs-jpeg.sh [build folder]   (RUNS=n sets the number of runs, 7)
# Needs the built bench_painting and the vips command (libvips-tools).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-7}
bench="$build/bin/bench_painting"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/lib/photo.sh

photo 6000 4000 "$work/in.jpg"


# Whole command, wall clock, after one warm-up run.
vips copy "$work/in.jpg" "$work/out.jpg[Q=90]"
jpeg_ms=$(for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    vips copy "$work/in.jpg" "$work/out.jpg[Q=90]"
    echo $(( ($(date +%s%N) - start) / 1000000 ))
done | median)

# The painting alone, from the benchmark program: median wall time per painting.
paint_ms=$("$bench" --benchmark_filter=paintDefaultTiledOnPhoto \
    --benchmark_repetitions="$(( runs < 3 ? 3 : runs ))" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ { print $3 / 1 }')

[ -n "$paint_ms" ] || { echo "the painting benchmark reported nothing" >&2; exit 1; }
echo "decode + encode JPEG 6000x4000 Q90 (vips copy): ${jpeg_ms} ms (median of $runs)"
echo "paint default tiled watermark 6000x4000:         ${paint_ms} ms (median of $runs)"
awk -v p="$paint_ms" -v j="$jpeg_ms" 'BEGIN {
    r = p / j
    printf "painting / JPEG = %.3f (goal: at most 0.2) %s\n", r, (r <= 0.2 ? "ok" : "OVER")
    exit (r <= 0.2 ? 0 : 1)
}'
