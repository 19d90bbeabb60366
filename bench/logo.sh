#!/usr/bin/env bash
# A logo as the watermark against the text: the export of a 24-megapixel photo (6000 × 4000,
# JPEG) with a tiled logo and with the tiled default text, and a long PDF with each. The
# logo is decoded once and resampled once to the size of a copy, so a logo should cost about
# what the text costs.
#
# Logos: a 1200 × 600 PNG with soft alpha and a small SVG, both made here. The PDF is R's
# "Writing R Extensions" (236 pages, from r-doc-pdf; PDF=file for another; PDF=none skips).
# Timed with hyperfine (RUNS=n runs each, 5); prints its table and the ratios of the medians
# (wall) and of the processor times.
#
# Usage: bench/logo.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "missing hyperfine (scripts/install-deps)" >&2; exit 1; }
command -v vips >/dev/null || { echo "missing vips (scripts/install-deps)" >&2; exit 1; }
pdf=${PDF:-/usr/share/doc/r-doc-pdf/manual/R-exts.pdf}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Photo-like smooth noise, hard to compress.
for seed in 1 2 3; do
    vips perlin "$work/band$seed.v" 6000 4000 --cell-size $((64 * seed)) --uchar --seed $seed
done
vips bandjoin "$work/band1.v $work/band2.v $work/band3.v" "$work/photo.v"
vips copy "$work/photo.v" "$work/photo.jpg[Q=90]" --interpretation srgb
# A logo with soft alpha: a radial ramp under colour blocks.
vips xyz "$work/xy.v" 1200 600
vips linear "$work/xy.v" "$work/ramp.v" "0.2 0.4" 0 --uchar
vips bandjoin "$work/ramp.v $work/ramp.v" "$work/logo.v"
vips copy "$work/logo.v" "$work/logo.png" --interpretation srgb
cat > "$work/logo.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120" viewBox="0 0 240 120">
<circle cx="60" cy="60" r="50" fill="#1a8f3c"/><rect x="120" y="20" width="110" height="80"
fill="none" stroke="#c01010" stroke-width="4"/><path d="M0 60 H240" stroke="#1030d0"/></svg>
SVG
mkdir "$work/out"

common="--layout tiled --opacity 0.3"
commands=(-n "photo, text" "$cli export '$work/photo.jpg' -o '$work/out/t.jpg' $common"
          -n "photo, PNG logo" "$cli export '$work/photo.jpg' -o '$work/out/l.jpg' $common --logo '$work/logo.png'"
          -n "photo, SVG logo" "$cli export '$work/photo.jpg' -o '$work/out/s.jpg' $common --logo '$work/logo.svg'")
if [ "$pdf" != none ] && [ -r "$pdf" ]; then
    commands+=(-n "PDF, text" "$cli export '$pdf' -o '$work/out/t.pdf' $common"
               -n "PDF, PNG logo" "$cli export '$pdf' -o '$work/out/l.pdf' $common --logo '$work/logo.png'"
               -n "PDF, SVG logo" "$cli export '$pdf' -o '$work/out/s.pdf' $common --logo '$work/logo.svg'")
fi
hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" \
    --prepare "rm -f '$work'/out/*" "${commands[@]}"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
def cpu(result):
    return result["user"] + result["system"]
for kind in ("photo", "PDF"):
    text = results.get(f"{kind}, text")
    if not text:
        continue
    for logo in ("PNG logo", "SVG logo"):
        other = results[f"{kind}, {logo}"]
        print(f"{kind}: {logo} over text {other['median'] / text['median']:.2f} x wall "
              f"({other['median']:.3f} s against {text['median']:.3f} s), "
              f"{cpu(other) / cpu(text):.2f} x processor")
PY
