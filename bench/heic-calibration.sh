#!/usr/bin/env bash
# Calibrates the HEIC quality scale against JPEG on real photos (bench_heic_quality): for each
# photo, JPEG and HEIC copies at the export qualities 0.5 to 1 with their bytes, SSIM against
# the photo and times, then (--sweep) HEIC at every raw encoder quality from 30 to 95. The
# mapping in core/image/ImageCodec.cpp (heicQuality) takes, for each export quality, the
# lowest raw quality whose luma SSIM reaches the JPEG copy's on every photo. The results of
# the last calibration are in bench/heic-calibration.txt.
#
# The photos are Debian's MATE wallpapers (package mate-backgrounds; without installing it:
# `apt-get download mate-backgrounds && dpkg-deb -x mate-backgrounds_*.deb DIR` and
# BACKGROUNDS=DIR/usr/share/backgrounds). They are JPEG files themselves, so each is first
# shrunk (by 4 for the 5640 × 3172 one, by 2 for the others) to leave little of its own
# block artefacts, which a JPEG copy on the same grid would otherwise keep for free.
#
# Usage: bench/heic-calibration.sh [build folder]   (SWEEP=0 skips the raw sweep)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
calibrate="$build/bin/bench_heic_quality"
[ -x "$calibrate" ] || { echo "build first: $calibrate is missing" >&2; exit 1; }
backgrounds=${BACKGROUNDS:-/usr/share/backgrounds}/mate
[ -d "$backgrounds" ] || { echo "no $backgrounds: see the comment at the top" >&2; exit 1; }
sweep=()
[ "${SWEEP:-1}" = 0 ] || sweep=(--sweep)

"$calibrate" "${sweep[@]}" --shrink 4 "$backgrounds/abstract/Elephants_5640x3172.jpg"
"$calibrate" "${sweep[@]}" --shrink 2 "$backgrounds/nature/TwoWings.jpg" \
    "$backgrounds/nature/Wood.jpg" "$backgrounds/nature/LadyBird.jpg"
