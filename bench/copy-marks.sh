#!/usr/bin/env bash
# The cost of recording and marking recipients' copies, and of tracing one: runs
# bench_copy_marks on a 24-megapixel photo-like JPEG and on R's "Writing R Extensions"
# (236 pages, from r-doc-pdf; PDF=file for another). RUNS=n runs each (5).
#
# Usage: bench/copy-marks.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
program="$build/bin/bench_copy_marks"
[ -x "$program" ] || { echo "build first: cmake --build build --target bench_copy_marks" >&2; exit 1; }
pdf=${PDF:-/usr/share/doc/r-doc-pdf/manual/R-exts.pdf}
[ -r "$pdf" ] || { echo "no $pdf: apt-get install r-doc-pdf, or PDF=file" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/lib/photo.sh
photo 6000 4000 "$work/photo.jpg"
"$program" "$work/photo.jpg" "$pdf" "${RUNS:-5}"
