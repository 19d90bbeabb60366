#!/usr/bin/env bash
# What protecting a PDF copy costs: the same export of a long PDF with and without
# --protect, as whole commands timed with hyperfine. The copy is encrypted (AES-256) in the
# pass that writes it, so the document is parsed once either way; with lossless
# optimisation the optimiser's result is read and written once more to encrypt it.
#
# The file is R's 2415-page reference manual (r-doc-pdf; PDF=file for another). Commands:
#  * export, stamp annotations, without and with --protect (one password from a file);
#  * the same with --pdf-watermark page;
#  * the same with --pdf lossless.
# Prints hyperfine's table and each protected/unprotected ratio of the mean wall and processor
# (user + system) times (goal: at most 1.3). On a machine shared with other work the
# processor time is the steadier figure.
#
# Usage: bench/protection.sh [build folder]   (RUNS=n runs each, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "missing hyperfine (scripts/install-deps)" >&2; exit 1; }
command -v jq >/dev/null || { echo "missing jq (scripts/install-deps)" >&2; exit 1; }
pdf=${PDF:-/usr/share/R/doc/manual/refman.pdf}
[ -r "$pdf" ] || { echo "no $pdf: apt-get install r-doc-pdf, or PDF=file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'bench password\n' > "$work/password"
chmod 600 "$work/password"
protect="--protect --open-password-file $work/password"

commands=()
for mode in annotation page lossless; do
    options="--pdf-watermark $mode"
    [ "$mode" = lossless ] && options="--pdf-watermark annotation --pdf lossless"
    commands+=(-n "$mode" "$cli export '$pdf' -o '$work/$mode.pdf' $options")
    commands+=(-n "$mode, protected" "$cli export '$pdf' -o '$work/$mode-protected.pdf' $options $protect")
done
echo "$(qpdf --show-npages "$pdf") pages, $(stat -c %s "$pdf") bytes: $pdf"
hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/times.json" "${commands[@]}"
echo
for mode in annotation page lossless; do
    jq -r --arg mode "$mode" '
        (.results[] | select(.command == $mode) | .mean) as $plain
        | (.results[] | select(.command == ($mode + ", protected")) | .mean) as $protected
        | (.results[] | select(.command == $mode) | .user + .system) as $plainCpu
        | (.results[] | select(.command == ($mode + ", protected")) | .user + .system) as $protectedCpu
        | "\($mode): wall \($plain * 1000 | round) ms, protected \($protected * 1000 | round) ms, ratio \(($protected / $plain * 100 | round) / 100); processor \($plainCpu * 1000 | round) ms, protected \($protectedCpu * 1000 | round) ms, ratio \(($protectedCpu / $plainCpu * 100 | round) / 100)"' \
        "$work/times.json"
    printf '  bytes: %s, protected %s\n' "$(stat -c %s "$work/$mode.pdf")" \
        "$(stat -c %s "$work/$mode-protected.pdf")"
done
