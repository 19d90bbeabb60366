#!/usr/bin/env bash
# Checks that every page of a watermarked PDF shows its watermark in three viewers' renderers:
# poppler (pdftocairo), MuPDF (mutool draw) and Ghostscript, with the watermark as a stamp
# annotation and drawn into the page content (--pdf-watermark annotation and page). Each page
# is rendered at low resolution from both quillary-cli copies and from `qpdf in out` of the
# same file; a page whose rendering is the same pixels as the plain one shows no watermark,
# and the two copies must show the same pixels (ImageMagick's compare, 3 % fuzz for edges
# that a renderer smooths differently). Prints a line per viewer and mode and the file
# sizes, and fails when any page lacks the watermark or the two modes differ.
#
# Usage: bench/pdf-viewers.sh [build folder] [PDF]   (default PDF: R's reference manual from
# r-doc-pdf when installed, else the longest PDF under /usr/share/doc)
# STEP=n renders only every n-th page (and always the last), for very long files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
for tool in qpdf pdftocairo mutool gs compare; do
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

modes=(annotation page)
qpdf "$pdf" "$work/plain.pdf"
pages=$(qpdf --show-npages "$pdf")
plainBytes=$(stat -c %s "$work/plain.pdf")
echo "$pdf: $pages pages; qpdf in out $plainBytes B"
for mode in "${modes[@]}"; do
    "$cli" export "$pdf" -o "$work/$mode.pdf" --pdf-watermark "$mode" >/dev/null
    bytes=$(stat -c %s "$work/$mode.pdf")
    echo "  watermark as $mode: $bytes B, $(((bytes - plainBytes) / pages)) B more per page"
done

render() { # viewer file page output.png
    case "$1" in
    poppler) pdftocairo -png -r 12 -f "$3" -l "$3" -singlefile "$2" "${4%.png}" ;;
    mupdf) mutool draw -q -r 12 -o "$4" "$2" "$3" 2>/dev/null ;;
    ghostscript) gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r12 -dFirstPage="$3" \
        -dLastPage="$3" -sOutputFile="$4" "$2" ;;
    esac
}

# Pixels of two renderings that differ by more than the fuzz.
differing() { # one.png other.png
    compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true
}

failed=0
for viewer in poppler mupdf ghostscript; do
    checked=0
    declare -A missing=([annotation]="" [page]="")
    unlike=()
    for page in $(seq 1 "$step" "$pages") $([ $(((pages - 1) % step)) -ne 0 ] && echo "$pages"); do
        render "$viewer" "$work/plain.pdf" "$page" "$work/plain.png"
        for mode in "${modes[@]}"; do
            render "$viewer" "$work/$mode.pdf" "$page" "$work/$mode.png"
            cmp -s "$work/$mode.png" "$work/plain.png" && missing[$mode]+=" $page"
        done
        [ "$(differing "$work/annotation.png" "$work/page.png")" = 0 ] || unlike+=("$page")
        checked=$((checked + 1))
    done
    for mode in "${modes[@]}"; do
        if [ -z "${missing[$mode]}" ]; then
            echo "$viewer, $mode: the watermark shows on all $checked pages rendered"
        else
            echo "$viewer, $mode: no watermark on pages${missing[$mode]} (of $checked rendered)"
            failed=1
        fi
    done
    if [ "${#unlike[@]}" -eq 0 ]; then
        echo "$viewer: both modes show the same pixels on all $checked pages"
    else
        echo "$viewer: the modes differ on pages ${unlike[*]} (of $checked rendered)"
        failed=1
    fi
done
exit "$failed"
