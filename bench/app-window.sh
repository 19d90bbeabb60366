#!/usr/bin/env bash
# The application's window, started as a user starts it, under Xvfb with a private session
# bus:
#  1. start-up: from launching the program with 3 files (a 12-megapixel photo, a picture
#     and a 24-page PDF) to the first frame that lists all three, median of whole runs
#     after one warm-up run; goal under 0.6 s. Also the processor time the program used
#     until then (all its threads, the preview's work included), which depends less on
#     what else the machine is doing;
#  2. memory: resident and peak memory with 200 open files (150 photos, 40 pictures,
#     10 PDFs; inspected, not exported) once the preview of the first has settled; goal
#     under 250 MB resident.
#
# Usage: bench/app-window.sh [build folder]   (RUNS=n sets the number of timed starts, 9)
# Needs the built bench_app_window, vips (libvips-tools), xvfb and dbus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-9}
program="$build/bin/bench_app_window"
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/lib/photo.sh

photo 4000 3000 "$work/photo.jpg"
vips resize "$work/photo.jpg" "$work/picture.png" 0.4
QT_QPA_PLATFORM=offscreen "$program" --make-pdf "$work/report.pdf" 24
mkdir "$work/many"
for i in $(seq 150); do ln "$work/photo.jpg" "$work/many/photo$i.jpg"; done
for i in $(seq 40); do ln "$work/picture.png" "$work/many/picture$i.png"; done
for i in $(seq 10); do ln "$work/report.pdf" "$work/many/report$i.pdf"; done
export XDG_CONFIG_HOME="$work/config"

in_session() {
    dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@" 2>/dev/null
}

results=$(in_session bash -c '
    program=$1 runs=$2; shift 2
    "$program" --launched-at "$(date +%s%N)" "$@" >/dev/null # warm-up
    for _ in $(seq "$runs"); do "$program" --launched-at "$(date +%s%N)" "$@"; done
' sh "$program" "$runs" "$work/photo.jpg" "$work/picture.png" "$work/report.pdf")
echo "start-up to the first frame with 3 files listed, $runs runs (ms):"
echo "  wall:      $(echo "$results" | cut -d' ' -f1 | tr '\n' ' ')"
echo "  processor: $(echo "$results" | cut -d' ' -f2 | tr '\n' ' ')"
echo "  median: $(echo "$results" | cut -d' ' -f1 | median) ms wall," \
     "$(echo "$results" | cut -d' ' -f2 | median) ms processor" \
     "(load average $(cut -d' ' -f1 /proc/loadavg))"

echo "memory with 200 open files:"
in_session "$program" --memory "$work"/many/*
