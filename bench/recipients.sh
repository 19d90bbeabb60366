#!/usr/bin/env bash
# One copy per recipient: the time per copy of a batch with recipients against one export of
# the same file without them. The source is read and checked once for all its copies, so a
# copy should cost little more than the stamping and writing of one file.
#
# The file is R's "Writing R Extensions" (236 pages, from r-doc-pdf; PDF=file for another).
# Three commands, timed with hyperfine (RUNS=n runs each, 5):
#  * one export without recipients, text "Confidential · {name}" ({name} painted as typed);
#  * the same text for 20 recipients (20 copies): one appearance per copy, as above;
#  * "{name} · {date} · {page}/{pages}" for 20 recipients: every page its own appearance.
# Prints hyperfine's table and, for each batch, the time per copy over the single export.
# PAGE=0 leaves out the third command, by far the longest.
#
# Usage: bench/recipients.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "missing hyperfine (scripts/install-deps)" >&2; exit 1; }
pdf=${PDF:-/usr/share/doc/r-doc-pdf/manual/R-exts.pdf}
[ -r "$pdf" ] || { echo "no $pdf: apt-get install r-doc-pdf, or PDF=file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for index in $(seq 1 20); do echo "Recipient $index <person$index@example.org>"; done > "$work/recipients.txt"
mkdir "$work/out"

commands=(-n single "$cli export '$pdf' -o '$work/out/single.pdf' --text 'Confidential · {name}'"
          -n "20 recipients" "$cli export '$pdf' -d '$work/out' --recipients '$work/recipients.txt' --text 'Confidential · {name}'")
if [ "${PAGE:-1}" != 0 ]; then
    commands+=(-n "20 recipients, {page}" "$cli export '$pdf' -d '$work/out' --recipients '$work/recipients.txt' --text '{name} · {date} · {page}/{pages}'")
fi
hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" \
    --prepare "rm -rf '$work/out' && mkdir '$work/out'" "${commands[@]}"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
# Wall time (median) and processor time (mean user + system): on a busy machine the second
# says more.
def cpu(result):
    return result["user"] + result["system"]
single = results["single"]
print(f"single export: {single['median']:.3f} s wall, {cpu(single):.3f} s processor")
for name in ("20 recipients", "20 recipients, {page}"):
    if name not in results:
        continue
    batch = results[name]
    print(f"{name}: {batch['median']:.3f} s wall, {batch['median'] / 20 / single['median']:.2f} x "
          f"per copy; {cpu(batch):.3f} s processor, {cpu(batch) / 20 / cpu(single):.2f} x per copy")
PY
