#!/usr/bin/env bash
# Checks that every page of a watermarked PDF shows its watermark in three viewers' renderers:
# poppler (pdftocairo), MuPDF (mutool draw) and Ghostscript. Each page is rendered at low
# resolution from the quillary-cli copy and from `qpdf in out` of the same file; a page whose
# two renderings are the same pixels shows no watermark. Prints a line per viewer and the
# file sizes, and fails when any page lacks the watermark.
#
# Usage: bench/pdf-viewers.sh [build folder] [PDF]   (default PDF: R's reference manual from
# r-doc-pdf when installed, else the longest PDF under /usr/share/doc)
# STEP=n renders only every n-th page (and always the last), for very long files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
for tool in qpdf pdftocairo mutool gs; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done
pdf=${2:-/usr/share/R/doc/manual/refman.pdf}
if [ ! -f "$pdf" ]; then
    pdf=$(find /usr/share/doc -name '*.pdf' -size +100k -printf '%s %p\n' 2>/dev/null |
        sort -n | tail -1 | cut -d' ' -f2-)
fi
[ -n "$pdf" ] && [ -f "$pdf" ] || { echo "no PDF to check" >&2; exit 1; }
step=${STEP:-1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" # default settings

"$cli" export "$pdf" -o "$work/stamped.pdf" >/dev/null
qpdf "$pdf" "$work/plain.pdf"
pages=$(qpdf --show-npages "$pdf")
echo "$pdf: $pages pages; qpdf in out $(stat -c %s "$work/plain.pdf") B," \
    "stamped $(stat -c %s "$work/stamped.pdf") B," \
    "$((($(stat -c %s "$work/stamped.pdf") - $(stat -c %s "$work/plain.pdf")) / pages)) B more per page"

render() { # viewer file page output.png
    case "$1" in
    poppler) pdftocairo -png -r 12 -f "$3" -l "$3" -singlefile "$2" "${4%.png}" ;;
    mupdf) mutool draw -q -r 12 -o "$4" "$2" "$3" 2>/dev/null ;;
    ghostscript) gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r12 -dFirstPage="$3" \
        -dLastPage="$3" -sOutputFile="$4" "$2" ;;
    esac
}

failed=0
for viewer in poppler mupdf ghostscript; do
    checked=0
    missing=()
    for page in $(seq 1 "$step" "$pages") $([ $(((pages - 1) % step)) -ne 0 ] && echo "$pages"); do
        render "$viewer" "$work/stamped.pdf" "$page" "$work/s.png"
        render "$viewer" "$work/plain.pdf" "$page" "$work/p.png"
        checked=$((checked + 1))
        cmp -s "$work/s.png" "$work/p.png" && missing+=("$page")
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        echo "$viewer: the watermark shows on all $checked pages rendered"
    else
        echo "$viewer: no watermark on pages ${missing[*]} (of $checked rendered)"
        failed=1
    fi
done
exit "$failed"
