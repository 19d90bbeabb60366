#!/usr/bin/env bash
# Batches on every core: quillary-cli export into a folder with --jobs 1 (one file after the
# other) against the default (one file per hardware thread), as whole commands:
#  * 50 two-megapixel JPEGs and 20 twelve-megapixel JPEGs (the photo-like test pictures):
#    hyperfine's wall times, then GNU time's CPU seconds per file and peak memory of one run
#    of each;
#  * with BIG=1, a batch of one 200-megapixel HEIC among 20 two-megapixel JPEGs: peak memory
#    with the default jobs beside the engine's budget (half of MemAvailable). Making the HEIC
#    takes minutes.
#
# Usage: bench/parallel-batch.sh [build folder]   (RUNS=n runs per command, 5)
# Writes nothing outside a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
for tool in vips hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/lib/photo.sh
export XDG_CONFIG_HOME="$work/config" # default settings

mkdir -p "$work/small" "$work/large"
photo 1728 1152 "$work/small/p01.jpg"
for n in $(seq -w 2 50); do cp "$work/small/p01.jpg" "$work/small/p$n.jpg"; done
photo 4000 3000 "$work/large/p01.jpg"
for n in $(seq -w 2 20); do cp "$work/large/p01.jpg" "$work/large/p$n.jpg"; done
echo "hardware threads: $(nproc)"

for set in small large; do
    count=$(ls "$work/$set" | wc -l)
    hyperfine --runs "$runs" --warmup 1 --style basic \
        --prepare "rm -rf $work/out && mkdir $work/out" \
        -n "$count $set JPEGs, --jobs 1" "$cli export $work/$set/*.jpg -d $work/out --jobs 1" \
        -n "$count $set JPEGs, default jobs" "$cli export $work/$set/*.jpg -d $work/out"
    for jobs in 1 default; do
        rm -rf "$work/out" && mkdir "$work/out"
        option=$([ "$jobs" = 1 ] && echo "--jobs 1" || true)
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
            "$cli" export "$work/$set"/*.jpg -d "$work/out" $option >/dev/null
        read -r wall user system peak <"$work/time"
        awk -v n="$count" -v w="$wall" -v u="$user" -v s="$system" -v m="$peak" -v j="$jobs" \
            -v set="$set" 'BEGIN { printf "%s, jobs %s: wall %.2f s, CPU %.3f s per file, peak %.0f MB\n", set, j, w, (u + s) / n, m / 1024 }'
    done
done

if [ "${BIG:-0}" = 1 ]; then
    mkdir -p "$work/big"
    photo 16330 12250 "$work/big.jpg"
    vips copy "$work/big.jpg" "$work/big/a-big.heic[Q=50]"
    for n in $(seq -w 1 20); do cp "$work/small/p01.jpg" "$work/big/b$n.jpg"; done
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$cli" export "$work/big"/* -d "$work/out" >/dev/null
    read -r wall peak <"$work/time"
    budget=$(awk '/MemAvailable/ { printf "%.0f", $2 / 2 / 1024 }' /proc/meminfo)
    echo "200-megapixel HEIC among 20 small JPEGs: wall $wall s, peak $((peak / 1024)) MB, budget $budget MB"
fi
