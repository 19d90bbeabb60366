#!/usr/bin/env bash
# quillary-cli beside the tools a user would otherwise pick, as whole commands on the same
# files, timed with hyperfine:
#  * one 24-megapixel JPEG: quillary-cli export (default tiled watermark, quality 0.9) vs
#    `vips copy in.jpg out.jpg[Q=90]` (decode + encode, the floor) and ImageMagick drawing
#    a tiled text watermark;
#  * a batch of 50 two-megapixel JPEGs into a folder, against the same two tools in a loop;
#  * a 100-page PDF: quillary-cli export vs `qpdf in.pdf out.pdf` (read and write, the floor)
#    and `qpdf --overlay` of a one-page PDF onto every page.
#
# Usage: bench/cli-vs-tools.sh [build folder]   (RUNS=n sets the runs per command, 5)
# Prints hyperfine's tables; writes nothing outside a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
magick=/usr/bin/convert   # ImageMagick itself, not a wrapper earlier in PATH
for tool in vips qpdf hyperfine "$magick"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/lib/photo.sh
export XDG_CONFIG_HOME="$work/config"   # default settings, English messages

photo 6000 4000 "$work/photo24.jpg"
mkdir -p "$work/batch" "$work/out"
photo 1728 1152 "$work/batch/photo01.jpg"
for n in $(seq -w 2 50); do cp "$work/batch/photo01.jpg" "$work/batch/photo$n.jpg"; done

# A PDF of at least 100 pages from the documentation on this machine.
mapfile -t docs < <(find /usr/share/doc -name '*.pdf' -size +50k 2>/dev/null | sort | head -5)
[ "${#docs[@]}" -gt 0 ] || { echo "no PDF under /usr/share/doc to build the long PDF from" >&2; exit 1; }
pages=()
total=0
while [ "$total" -lt 100 ]; do
    for doc in "${docs[@]}"; do
        pages+=("$doc")
        total=$((total + $(qpdf --show-npages "$doc")))
        [ "$total" -ge 100 ] && break
    done
done
qpdf --empty --pages "${pages[@]}" -- "$work/long.pdf"
qpdf --empty --pages "$work/long.pdf" 1 -- "$work/overlay.pdf"
echo "long PDF: $(qpdf --show-npages "$work/long.pdf") pages from ${docs[*]}"

font=/usr/share/fonts/opentype/inter/Inter-SemiBold.otf   # fonts-inter, as the watermark uses
# ImageMagick's tiled text: one tile drawn, then tiled over the picture (hyperfine runs the
# commands through a shell, hence the escaped parentheses).
tile="\\( -size 420x260 xc:none -font $font -fill 'rgba(46,92,184,0.22)' -pointsize 56 -gravity center \
-annotate 330x330+0+0 Watermark -write mpr:tile +delete \\)"

hyperfine --runs "$runs" --warmup 1 --style basic --export-markdown "$work/photo.md" \
    -n "quillary-cli export" "$cli export $work/photo24.jpg -o $work/out/q.jpg --quality 0.9" \
    -n "vips copy (floor)" "vips copy $work/photo24.jpg '$work/out/v.jpg[Q=90]'" \
    -n "ImageMagick tiled text" \
    "$magick $work/photo24.jpg $tile \\( -size 6000x4000 tile:mpr:tile \\) -composite -quality 90 $work/out/m.jpg"

hyperfine --runs "$runs" --warmup 1 --style basic --export-markdown "$work/batch.md" \
    --prepare "rm -rf $work/out && mkdir $work/out" \
    -n "quillary-cli export, 50 files" "$cli export $work/batch/*.jpg -d $work/out --quality 0.9" \
    -n "vips copy, 50 files (floor)" \
    "for f in $work/batch/*.jpg; do vips copy \$f \"$work/out/\$(basename \$f)[Q=90]\"; done" \
    -n "ImageMagick tiled text, 50 files" \
    "for f in $work/batch/*.jpg; do $magick \$f $tile \\( -size 1728x1152 tile:mpr:tile \\) -composite -quality 90 $work/out/\$(basename \$f); done"

hyperfine --runs "$runs" --warmup 1 --style basic --export-markdown "$work/pdf.md" \
    -n "quillary-cli export" "$cli export $work/long.pdf -o $work/out/q.pdf" \
    -n "quillary-cli export --pdf lossless" "$cli export $work/long.pdf -o $work/out/ql.pdf --pdf lossless" \
    -n "qpdf in out (floor)" "qpdf $work/long.pdf $work/out/p.pdf" \
    -n "qpdf --overlay" "qpdf $work/long.pdf --overlay $work/overlay.pdf --repeat=1 -- $work/out/o.pdf"

for table in photo batch pdf; do echo; cat "$work/$table.md"; done
echo
echo "PDF sizes: source $(stat -c %s "$work/long.pdf") B, watermarked $(stat -c %s "$work/out/q.pdf") B," \
     "lossless $(stat -c %s "$work/out/ql.pdf") B"
