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
# Usage: bench/image-export.sh [build folder]   (RUNS=n sets the number of timed rounds, 5)
# Needs the built bench_export_image, vips (libvips-tools), ImageMagick and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
export_image="$build/bin/bench_export_image"
[ -x "$export_image" ] || { echo "build first: $export_image is missing" >&2; exit 1; }
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/lib/photo.sh

photo 6000 4000 "$work/in24.jpg"
photo 4000 3000 "$work/in12.jpg"


# Each command is timed as a whole process (start-up, reading, writing included) by GNU time:
# wall time, CPU time (user + system, every thread) and peak resident memory. The machine is
# shared, so the commands take turns within every round rather than running in blocks, and
# the median of the rounds is reported. One untimed warm-up round fills the page cache.
names=(floor export magick target heic)
floor=(vips copy "$work/in24.jpg" "$work/copy.jpg[Q=90]")
export=("$export_image" "$work/in24.jpg" "$work/out.jpg" jpeg 0.9)
# ImageMagick finds no font by a generic name here (it then fails after writing a wrong
# picture), so it is given the watermark's font file. The tiled layer is as large as the
# photo and laid over it.
font=$(fc-match 'Inter:semibold' --format '%{file}')
magick=("$convert" "$work/in24.jpg"
    \( -size 420x260 xc:none -font "$font" -fill 'rgba(46,92,184,0.22)' -pointsize 56
       -gravity center -annotate 330x330+0+0 Watermark -write mpr:tile +delete \) +gravity
    \( +clone -alpha set -channel A -evaluate set 0 +channel -tile mpr:tile
       -draw 'color 0,0 reset' \) -composite -quality 90 "$work/magick.jpg")
target=("$export_image" "$work/in24.jpg" "$work/target.jpg" jpeg 500kb)
heic=("$export_image" "$work/in12.jpg" "$work/out.heic" heic 0.9)
run() { # name: appends "wall_ms cpu_ms peak_kb" to $work/<name>.times; a failure stops all
    local -n command=$1
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.out" "${command[@]}" >/dev/null 2>"$work/err" ||
        { echo "$1 failed:" >&2; cat "$work/err" >&2; exit 1; }
    awk '{ printf "%d %d %d\n", $1 * 1000, ($2 + $3) * 1000, $4 }' "$work/time.out" >>"$work/$1.times"
}
for name in "${names[@]}"; do run "$name"; : >"$work/$name.times"; done
for _ in $(seq "$runs"); do
    for name in "${names[@]}"; do run "$name"; done
done
wall() { cut -d' ' -f1 "$work/$1.times" | median; }
cpu() { cut -d' ' -f2 "$work/$1.times" | median; }
peak() { cut -d' ' -f3 "$work/$1.times" | median; }

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); median of $runs rounds, whole processes"
printf '%-50s %8s %8s %8s\n' "" "wall ms" "CPU ms" "peak MB"
line() { printf '%-50s %8s %8s %8d\n' "$1" "$(wall "$2")" "$(cpu "$2")" $(($(peak "$2") / 1024)); }
line "24 MP: vips copy in.jpg out.jpg[Q=90] (floor)" floor
line "24 MP: export, quality 0.9, default watermark" export
line "24 MP: ImageMagick tiled text, quality 90" magick
line "24 MP: export, target 500 KB ($(stat -c %s "$work/target.jpg") B)" target
line "12 MP: export to HEIC, quality 0.9" heic
awk -v e="$(wall export)" -v f="$(wall floor)" -v m="$(wall magick)" -v h="$(wall heic)" \
    -v ec="$(cpu export)" -v fc="$(cpu floor)" -v mc="$(cpu magick)" -v p="$(peak export)" 'BEGIN {
    ok = 1
    r = e / f;  printf "export / floor       = %.2f wall, %.2f CPU (goal <= 1.5) %s\n", r, ec / fc, (r <= 1.5 ? "ok" : "OVER"); ok = ok && r <= 1.5
    s = m / e;  printf "ImageMagick / export = %.2f wall, %.2f CPU (goal >= 3)   %s\n", s, mc / ec, (s >= 3 ? "ok" : "UNDER"); ok = ok && s >= 3
    printf "HEIC 12 MP           = %.2f s (goal < 3) %s\n", h / 1000, (h < 3000 ? "ok" : "OVER"); ok = ok && h < 3000
    mb = p / 1024; printf "peak memory, 24 MP   = %.0f MB (goal <= 288) %s\n", mb, (mb <= 288 ? "ok" : "OVER"); ok = ok && mb <= 288
    exit ok ? 0 : 1
}'
