#!/usr/bin/env bash
# A watermarked image export beside the commands it should be compared with, in one run:
#  1. a 24-megapixel JPEG exported at quality 0.9 with the default tiled watermark, against
#     decoding and re-encoding it (vips copy in.jpg out.jpg[Q=90]): goal at most 1.5 × that;
#  2. the same export against ImageMagick compositing a tiled text watermark: goal at least
#     3 × faster;
#  3. a 500 KB target-size export of the same picture (time reported);
#  4. a 12-megapixel picture exported as HEIC: goal under 3 s;
#  5. the peak memory of export 1: goal at most 4 B × 24 M × 3 (288 MB).
#
# There is no real photo at hand: the test picture is photo-like smooth noise of three scales,
# one per colour band, with grain, saved as JPEG at quality 90.
#
# Usage: bench/image-export.sh [build folder]   (RUNS=n sets the number of timed runs, 5)
# Needs the built bench_export_image, vips (libvips-tools), ImageMagick and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
export_image="$build/bin/bench_export_image"
[ -x "$export_image" ] || { echo "build first: $export_image is missing" >&2; exit 1; }
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo() { # width height output
    vips perlin "$work/r.v" "$1" "$2" --cell-size 96 --uchar --seed 1
    vips perlin "$work/g.v" "$1" "$2" --cell-size 160 --uchar --seed 2
    vips perlin "$work/b.v" "$1" "$2" --cell-size 256 --uchar --seed 3
    vips gaussnoise "$work/n.v" "$1" "$2" --sigma 6 --mean 0
    vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
    vips add "$work/rgb.v" "$work/n.v" "$work/grain.v"
    vips cast "$work/grain.v" "$3[Q=90]" uchar
}
photo 6000 4000 "$work/in24.jpg"
photo 4000 3000 "$work/in12.jpg"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Median wall time in ms of a command over $runs runs, after one warm-up run.
timed() {
    "$@" >/dev/null 2>&1
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        echo $(( ($(date +%s%N) - start) / 1000000 ))
    done | median
}

floor_ms=$(timed vips copy "$work/in24.jpg" "$work/copy.jpg[Q=90]")
export_ms=$(timed "$export_image" "$work/in24.jpg" "$work/out.jpg" jpeg 0.9)
magick_ms=$(timed "$magick" "$work/in24.jpg" \
    \( -size 420x260 xc:none -fill 'rgba(46,92,184,0.22)' -pointsize 56 -gravity center \
       -annotate 330x330+0+0 'Watermark' -write mpr:tile +delete \) \
    \( -size 6000x4000 tile:mpr:tile \) -composite -quality 90 "$work/magick.jpg")
target_ms=$(timed "$export_image" "$work/in24.jpg" "$work/target.jpg" jpeg 500kb)
heic_ms=$(timed "$export_image" "$work/in12.jpg" "$work/out.heic" heic 0.9)
peak_kb=$(/usr/bin/time -v "$export_image" "$work/in24.jpg" "$work/out.jpg" jpeg 0.9 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

echo "24 MP JPEG, median of $runs runs:"
echo "  vips copy in.jpg out.jpg[Q=90] (floor):        ${floor_ms} ms"
echo "  export, quality 0.9, default tiled watermark:  ${export_ms} ms"
echo "  ImageMagick tiled text watermark, quality 90:  ${magick_ms} ms"
echo "  export, target 500 KB:                         ${target_ms} ms ($(stat -c %s "$work/target.jpg") bytes)"
echo "12 MP picture to HEIC, quality 0.9:              ${heic_ms} ms"
echo "peak memory of the 24 MP export:                 $((peak_kb / 1024)) MB"
awk -v e="$export_ms" -v f="$floor_ms" -v m="$magick_ms" -v h="$heic_ms" -v p="$peak_kb" 'BEGIN {
    ok = 1
    r = e / f;  printf "export / floor       = %.2f (goal <= 1.5) %s\n", r, (r <= 1.5 ? "ok" : "OVER"); ok = ok && r <= 1.5
    s = m / e;  printf "ImageMagick / export = %.2f (goal >= 3)   %s\n", s, (s >= 3 ? "ok" : "UNDER"); ok = ok && s >= 3
    printf "HEIC 12 MP           = %.2f s (goal < 3) %s\n", h / 1000, (h < 3000 ? "ok" : "OVER"); ok = ok && h < 3000
    mb = p / 1024; printf "peak memory          = %.0f MB (goal <= 288) %s\n", mb, (mb <= 288 ? "ok" : "OVER"); ok = ok && mb <= 288
    exit ok ? 0 : 1
}'
