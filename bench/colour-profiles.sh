#!/usr/bin/env bash
# What applying embedded colour profiles costs: one 24-megapixel photo-like JPEG exported
# (JPEG, opacity 0) untagged, tagged sRGB and tagged Display P3, by two builds of quillary-cli
# run alternately, back to back; median wall and processor time (user + system, steadier on a
# busy machine) of RUNS whole commands each, and the ratios of the second build to the first. Untagged and sRGB-tagged copies should cost the same in both
# (no conversion) and come out byte for byte the same; the P3 one pays for the conversion.
# Also prints the P3 copy's colour at one point beside libvips' own conversion.
#
# Usage: bench/colour-profiles.sh BEFORE_BUILD AFTER_BUILD   (RUNS=n, default 7)
# A build folder holds bin/quillary-cli and lib/<multiarch>/quillary/ (copy a build aside before
# rebuilding: the program finds its libraries through LD_LIBRARY_PATH set here).
# Needs vips (libvips-tools), GNU time (/usr/bin/time) and bc.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/lib/photo.sh

photo 6000 4000 "$work/untagged.jpg"
vips copy "$work/untagged.jpg" "$work/srgb.jpg[Q=90,profile=srgb]"
vips copy "$work/untagged.jpg" "$work/p3.jpg[Q=90,profile=p3]"

run() { # build input output: prints "wall cpu" seconds
    LD_LIBRARY_PATH=$(printf '%s:' "$1"/lib/quillary "$1"/lib/*/quillary) /usr/bin/time -f '%e %U %S' -o "$work/time" \
        "$1/bin/quillary-cli" export "$2" -o "$3" --opacity 0 >/dev/null
    awk '{ print $1, $2 + $3 }' "$work/time"
}

for name in untagged srgb p3; do
    for side in before after; do : >"$work/$side.wall"; : >"$work/$side.cpu"; done
    for _ in $(seq "$runs"); do
        for side in before after; do
            build=$before
            [ "$side" = after ] && build=$after
            read -r wall cpu < <(run "$build" "$work/$name.jpg" "$work/$name-$side.jpg")
            echo "$wall" >>"$work/$side.wall"
            echo "$cpu" >>"$work/$side.cpu"
        done
    done
    bw=$(median <"$work/before.wall"); aw=$(median <"$work/after.wall")
    bc_=$(median <"$work/before.cpu"); ac=$(median <"$work/after.cpu")
    same=differ
    cmp -s "$work/$name-before.jpg" "$work/$name-after.jpg" && same=identical
    printf '%-9s wall %.2f -> %.2f s (x%.2f)  cpu %.2f -> %.2f s (x%.2f)  copies %s\n' \
        "$name" "$bw" "$aw" "$(echo "$aw / $bw" | bc -l)" "$bc_" "$ac" "$(echo "$ac / $bc_" | bc -l)" \
        "$same"
done

vips icc_transform "$work/p3.jpg" "$work/reference.v" srgb --embedded
echo "P3 point (3000, 2000): before $(vips getpoint "$work/p3-before.jpg" 3000 2000)," \
    "after $(vips getpoint "$work/p3-after.jpg" 3000 2000)," \
    "libvips $(vips getpoint "$work/reference.v" 3000 2000)"
