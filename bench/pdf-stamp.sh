#!/usr/bin/env bash
# Stamping a PDF with the default tiled watermark, as a whole command (bench_stamp_pdf: read,
# stamp every page, write), beside `qpdf in.pdf out.pdf`, which only reads and writes the same
# file: the floor no stamping can go below. Goals: at most 2 × the floor's time, and the file
# growing by less than 8 KB per page. Also reports the lossless (optimised) size.
#
# Documents: a short real one (shared-mime-info-spec.pdf) and a long one of 100+ pages made
# with `qpdf --pages` from three copies of libtasn1.pdf; both ship in Debian's documentation
# packages (shared-mime-info, libtasn1-doc). Other files may be given as arguments.
#
# Usage: bench/pdf-stamp.sh [build folder] [file.pdf ...]   (RUNS=n sets the runs, 7)
# Wall time is the median of the runs after one warm-up; peak memory (max RSS) comes from
# /usr/bin/time. CPU time (mean task-clock of the runs, from `perf stat`, when perf may be
# used) is steadier than wall time on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
runs=${RUNS:-7}
stamper="$build/bin/bench_stamp_pdf"
[ -x "$stamper" ] || { echo "build first: $stamper is missing" >&2; exit 1; }
command -v qpdf > /dev/null || { echo "the qpdf command is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

documents=("$@")
if [ ${#documents[@]} -eq 0 ]; then
    short=/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf
    tasn=/usr/share/doc/libtasn1-doc/libtasn1.pdf
    for file in "$short" "$tasn"; do
        [ -r "$file" ] || { echo "missing $file (install its documentation package)" >&2; exit 1; }
    done
    qpdf --empty --pages "$tasn" "$tasn" "$tasn" -- "$work/libtasn1-x3.pdf"
    documents=("$short" "$work/libtasn1-x3.pdf")
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command `runs` times after one warm-up; prints "median-ms median-peak-KB cpu-ms".
measure() {
    "$@" > /dev/null
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        /usr/bin/time -f '%M' -o "$work/rss" "$@" > /dev/null
        end=$(date +%s%N)
        echo "$(( (end - start) / 1000 )) $(cat "$work/rss")"
    done > "$work/samples"
    ms=$(awk '{ print $1 / 1000 }' "$work/samples" | median)
    kb=$(awk '{ print $2 }' "$work/samples" | median)
    cpu=$(perf stat -x, -e task-clock -r "$runs" "$@" 2>&1 > /dev/null | awk -F, '/task-clock/ { print $1 }') || true
    echo "$ms $kb ${cpu:-nan}"
}

status=0
printf '%-22s %5s %10s | %8s %8s %8s | %8s %8s %8s | %6s %6s | %10s %10s %10s | %7s %7s\n' \
    document pages bytes "floor ms" "cpu ms" "MB" "stamp ms" "cpu ms" "MB" ratio "cpu" \
    "floor B" "stamped B" "lossless B" "B/page" "B/page*"
for file in "${documents[@]}"; do
    pages=$(qpdf --show-npages "$file")
    bytes=$(stat -c %s "$file")
    read -r floor_ms floor_kb floor_cpu < <(measure qpdf "$file" "$work/floor.pdf")
    read -r stamp_ms stamp_kb stamp_cpu < <(measure "$stamper" "$file" "$work/stamped.pdf")
    "$stamper" --lossless "$file" "$work/lossless.pdf"
    floor_bytes=$(stat -c %s "$work/floor.pdf")
    stamped_bytes=$(stat -c %s "$work/stamped.pdf")
    lossless_bytes=$(stat -c %s "$work/lossless.pdf")
    awk -v name="$(basename "$file")" -v pages="$pages" -v bytes="$bytes" \
        -v fms="$floor_ms" -v fkb="$floor_kb" -v sms="$stamp_ms" -v skb="$stamp_kb" \
        -v fcpu="$floor_cpu" -v scpu="$stamp_cpu" \
        -v fb="$floor_bytes" -v sb="$stamped_bytes" -v lb="$lossless_bytes" 'BEGIN {
        ratio = sms / fms
        growth = (sb - bytes) / pages      # against the source file
        growthFloor = (sb - fb) / pages    # against qpdf rewriting the same file
        cpuRatio = (fcpu > 0) ? scpu / fcpu : 0
        printf "%-22s %5d %10d | %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f | %6.2f %6.2f | %10d %10d %10d | %7.0f %7.0f\n",
            name, pages, bytes, fms, fcpu, fkb / 1024, sms, scpu, skb / 1024, ratio, cpuRatio, fb, sb, lb,
            growth, growthFloor
        bad = (ratio > 2) || (growth >= 8192)
        exit bad
    }' || status=1
done
echo "ratio = stamp ms / floor ms, wall (goal: at most 2); cpu = the same for CPU time;" \
     "B/page = (stamped − source) / pages, B/page* = (stamped − floor output) / pages" \
     "(goal: under 8192); $runs runs; the lossless column is the stamped file after optimizePDF"
[ $status -eq 0 ] && echo "goals: met" || echo "goals: NOT met"
exit $status
