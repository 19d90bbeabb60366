#!/usr/bin/env bash
# quillary-cli beside the tools a user would otherwise pick, as whole commands on the same
# files, timed with hyperfine:
#  * start-up: `quillary-cli --version` vs `qpdf --version`, and exporting a one-page PDF vs
#    `qpdf in.pdf out.pdf` (the picture and page libraries are not loaded for either);
#  * one 24-megapixel JPEG: quillary-cli export (default tiled watermark, quality 0.9) vs
#    `vips copy in.jpg out.jpg[Q=90]` (decode + encode, the floor) and ImageMagick drawing
#    a tiled text watermark;
#  * a batch of 50 two-megapixel JPEGs into a folder, against the same two tools in a loop;
#  * a 100-page PDF: quillary-cli export vs `qpdf in.pdf out.pdf` (read and write, the floor)
#    and `qpdf --overlay` of a one-page PDF onto every page;
#  * a long PDF (R's 2415-page reference manual when r-doc-pdf is installed, LONG_PDF=file
#    for another, else at least 2000 pages joined from the documentation here): wall time,
#    CPU time, peak memory and their ratios over `qpdf in out`, from LONG_RUNS rounds run back
#    to back (3; GNU time), and the growth per page; the same for the watermark drawn into the
#    page content (--pdf-watermark page) and its ratios over the stamp annotation;
#  * a 12-megapixel photo (PHOTO=file for a real one, else the photo-like test picture cut
#    to 4000 × 3000) exported as JPEG and as HEIC at quality 0.9 without a visible watermark
#    (opacity 0, so that only the codecs differ): bytes, SSIM against the photo
#    (bench_heic_quality --compare) and median time of RUNS alternating rounds;
#  * peak memory of exporting the 24-megapixel picture in its own format for HEIC, WebP (without
#    and with alpha), PNG with alpha, TIFF, BMP and GIF sources, beside the bound
#    2 × w × h × 4 B + 64 MB.
#
# Usage: bench/cli-vs-tools.sh [build folder]   (RUNS=n sets the runs per command, 5;
# TIMINGS=0 skips the hyperfine tables, whose times mean little on a busy machine)
# Prints hyperfine's tables and the other figures; writes nothing outside a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
magick=/usr/bin/convert   # ImageMagick itself, not a wrapper earlier in PATH
compare="$build/bin/bench_heic_quality"
[ -x "$compare" ] || { echo "build first: $compare is missing" >&2; exit 1; }
for tool in vips qpdf hyperfine "$magick" /usr/bin/time; do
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
# Joins the documentation PDFs, over again as needed, into OUTPUT of at least MINIMUM pages.
join_docs() { # minimum output
    local joined=() total=0 doc
    while [ "$total" -lt "$1" ]; do
        for doc in "${docs[@]}"; do
            joined+=("$doc")
            total=$((total + $(qpdf --show-npages "$doc")))
            [ "$total" -ge "$1" ] && break
        done
    done
    qpdf --empty --pages "${joined[@]}" -- "$2"
}
join_docs 100 "$work/long.pdf"
qpdf --empty --pages "$work/long.pdf" 1 -- "$work/overlay.pdf"
echo "long PDF: $(qpdf --show-npages "$work/long.pdf") pages from ${docs[*]}"

font=/usr/share/fonts/opentype/inter/Inter-SemiBold.otf   # fonts-inter, as the watermark uses
# ImageMagick's tiled text: one tile drawn, then tiled over the picture (hyperfine runs the
# commands through a shell, hence the escaped parentheses).
tile="\\( -size 420x260 xc:none -font $font -fill 'rgba(46,92,184,0.22)' -pointsize 56 -gravity center \
-annotate 330x330+0+0 Watermark -write mpr:tile +delete \\)"

if [ "${TIMINGS:-1}" != 0 ]; then
    # Start-up costs a few tens of milliseconds: many more runs for a steady median.
    hyperfine --runs $((runs * 10)) --warmup 3 --style basic --export-markdown "$work/start.md" \
        -n "quillary-cli --version" "$cli --version" \
        -n "qpdf --version" "qpdf --version" \
        -n "quillary-cli export, one-page PDF" "$cli export $work/overlay.pdf -o $work/out/one.pdf" \
        -n "qpdf in out, one-page PDF" "qpdf $work/overlay.pdf $work/out/one-qpdf.pdf"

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
        -n "quillary-cli export --pdf-watermark page" "$cli export $work/long.pdf -o $work/out/qp.pdf --pdf-watermark page" \
        -n "qpdf in out (floor)" "qpdf $work/long.pdf $work/out/p.pdf" \
        -n "qpdf --overlay" "qpdf $work/long.pdf --overlay $work/overlay.pdf --repeat=1 -- $work/out/o.pdf"

    for table in start photo batch pdf; do echo; cat "$work/$table.md"; done
    echo
    echo "PDF sizes: source $(stat -c %s "$work/long.pdf") B, watermarked $(stat -c %s "$work/out/q.pdf") B," \
         "lossless $(stat -c %s "$work/out/ql.pdf") B"
fi

# ---------------------------------------------------------------------------------------
# The long PDF: whole runs with GNU time (wall seconds, peak resident KB).
long=${LONG_PDF:-/usr/share/R/doc/manual/refman.pdf}
if [ ! -f "$long" ]; then
    long="$work/longest.pdf"
    join_docs 2000 "$long"
fi
longPages=$(qpdf --show-npages "$long")
measure() { # label command... : prints "label: wall s, peak MB"
    local label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    read -r wall peak <"$work/time"
    printf '%-44s %7.2f s %7.1f MB\n' "$label" "$wall" "$(awk "BEGIN { print $peak / 1024 }")"
}
echo
echo "long PDF: $long, $longPages pages"
qpdf "$long" "$work/out/warm.pdf" # page cache
# Rounds run back to back (qpdf, then quillary-cli with the stamp annotation and with the
# watermark in the page content; LONG_RUNS rounds, 3), so that all see the same load; the
# medians of each and of the rounds' ratios are printed. CPU time (user + system) varies less
# than wall time when other work shares the cores.
longRuns=${LONG_RUNS:-3}
: >"$work/pairs"
for _ in $(seq "$longRuns"); do
    /usr/bin/time -f "qpdf %e %U %S %M" -a -o "$work/pairs" qpdf "$long" "$work/out/long-qpdf.pdf"
    /usr/bin/time -f "quillary %e %U %S %M" -a -o "$work/pairs" \
        "$cli" export "$long" -o "$work/out/long-q.pdf" --pdf-watermark annotation >/dev/null
    /usr/bin/time -f "page %e %U %S %M" -a -o "$work/pairs" \
        "$cli" export "$long" -o "$work/out/long-page.pdf" --pdf-watermark page >/dev/null
done
python3 - "$work/pairs" <<'PY'
import statistics, sys
runs = {"qpdf": [], "quillary": [], "page": []}
for line in open(sys.argv[1]):
    tool, wall, user, system, peak = line.split()
    runs[tool].append((float(wall), float(user) + float(system), int(peak) / 1024))
def median(tool, field):
    return statistics.median(run[field] for run in runs[tool])
for tool, label in (("qpdf", "qpdf in out"), ("quillary", "quillary-cli export"),
                    ("page", "  --pdf-watermark page")):
    print(f"{label:<24} wall {median(tool, 0):6.2f} s  CPU {median(tool, 1):6.2f} s  "
          f"peak {median(tool, 2):6.1f} MB")
pairs = list(zip(runs["quillary"], runs["qpdf"]))
ratios = [statistics.median(ours[field] / theirs[field] for ours, theirs in pairs)
          for field in range(3)]
print(f"quillary-cli / qpdf (median of {len(pairs)} pairs): wall {ratios[0]:.2f} x, "
      f"CPU {ratios[1]:.2f} x, peak {ratios[2]:.2f} x")
pairs = list(zip(runs["page"], runs["quillary"]))
ratios = [statistics.median(page[field] / annotation[field] for page, annotation in pairs)
          for field in range(3)]
print(f"page content / stamp annotation (median of {len(pairs)} pairs): wall {ratios[0]:.2f} x, "
      f"CPU {ratios[1]:.2f} x, peak {ratios[2]:.2f} x")
PY
plain=$(stat -c %s "$work/out/long-qpdf.pdf")
for copy in long-q long-page; do
    stamped=$(stat -c %s "$work/out/$copy.pdf")
    echo "$copy: growth over qpdf in out:" \
        "$(awk "BEGIN { printf \"%.3f\", ($stamped - $plain) / $longPages / 1024 }")" \
        "KB per page ($plain B -> $stamped B)"
done

# ---------------------------------------------------------------------------------------
# HEIC beside JPEG at quality 0.9 on a 12-megapixel photo.
if [ -n "${PHOTO:-}" ]; then
    vips colourspace "$PHOTO" "$work/photo12.png" srgb
else
    vips crop "$work/photo24.jpg" "$work/photo12.png" 1000 500 4000 3000
fi
vips copy "$work/photo12.png" "$work/photo12.jpg[Q=95]"
plainExport=(export "$work/photo12.jpg" --opacity 0 --quality 0.9)
"$cli" "${plainExport[@]}" -o "$work/out/p.jpeg" --format jpeg >/dev/null # warm-up
"$cli" "${plainExport[@]}" -o "$work/out/p.heic" --format heic >/dev/null
: >"$work/jpeg.times"
: >"$work/heic.times"
for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -a -o "$work/jpeg.times" "$cli" "${plainExport[@]}" \
        -o "$work/out/p.jpeg" --format jpeg >/dev/null
    /usr/bin/time -f "%e %U %S %M" -a -o "$work/heic.times" "$cli" "${plainExport[@]}" \
        -o "$work/out/p.heic" --format heic >/dev/null
done
echo
echo "12-megapixel photo at quality 0.9 (median of $runs; CPU = user + system):"
for type in jpeg heic; do
    wall=$(cut -d' ' -f1 "$work/$type.times" | median)
    cpu=$(awk '{ print $2 + $3 }' "$work/$type.times" | median)
    peak=$(cut -d' ' -f4 "$work/$type.times" | median)
    read -r _ bytes ssimY ssimRgb < <("$compare" --compare "$work/photo12.jpg" "$work/out/p.$type")
    printf '%-5s %9d B  SSIM-Y %s  SSIM-RGB %s  %6.2f s  CPU %6.2f s  peak %6.1f MB\n' \
        "$type" "$bytes" "$ssimY" "$ssimRgb" "$wall" "$cpu" "$(awk "BEGIN { print $peak / 1024 }")"
done

# ---------------------------------------------------------------------------------------
# Peak memory per source format: the 24-megapixel picture exported in its own format.
echo
echo "peak memory, 6000 x 4000 exported in its own format (bound 2 x w x h x 4 B + 64 MB" \
    "= $(((2 * 6000 * 4000 * 4 + 64 * 1048576) / 1048576)) MB):"
vips copy "$work/photo24.jpg" "$work/formats.webp[Q=90]"
vips copy "$work/photo24.jpg" "$work/formats.tif[compression=lzw]"
# An alpha band that varies, so that no encoder can drop it.
vips xyz "$work/xy.v" 6000 4000
vips extract_band "$work/xy.v" "$work/x.v" 0
vips linear "$work/x.v" "$work/alpha.v" 0.04 15 --uchar
vips bandjoin "$work/photo24.jpg $work/alpha.v" "$work/formats.png"
vips copy "$work/formats.png" "$work/formats-alpha.webp[Q=90]"
"$cli" export "$work/photo24.jpg" -o "$work/formats.heic" --format heic >/dev/null
"$cli" export "$work/photo24.jpg" -o "$work/formats.bmp" --format bmp >/dev/null
"$cli" export "$work/photo24.jpg" -o "$work/formats.gif" --format gif >/dev/null
for type in heic webp png tif bmp gif; do
    measure "$type -> $type" "$cli" export "$work/formats.$type" -o "$work/out/own.$type"
done
measure "webp with alpha -> webp" "$cli" export "$work/formats-alpha.webp" -o "$work/out/alpha.webp"
measure "jpg -> jpg (for comparison)" "$cli" export "$work/photo24.jpg" -o "$work/out/own.jpg"
