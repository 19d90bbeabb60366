#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes it from the build tree, then its file
# list, its Depends (every library each of its ELF files and libvips' modules load, and
# what the programs find at run time), lintian's verdict (hardening included) and
# hardening-check's on every program and library, and the programs extracted into a
# temporary root, run from there on a JPEG and a PDF.
#
# usage: check_package.sh BUILD_FOLDER WORK_FOLDER VERSION
set -euo pipefail
build=$1 work=$2 version=$3
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
packages=("$work"/out/quillary_"$version"-*_*.deb)
deb=${packages[0]}
[ -f "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no package quillary_$version-*.deb"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- the file list ---
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dpkg-deb -c "$deb" >"$work/contents"
awk '{ print $6 }' "$work/contents" | sed 's|^\./|/|; s|/$||' >"$work/files"
icons=/usr/share/icons/hicolor
expected=(
    /usr/bin/quillary /usr/bin/quillary-cli
    "/usr/lib/$multiarch/quillary/libquillary-core.so"
    "/usr/lib/$multiarch/quillary/libquillary-pictures.so"
    "/usr/lib/$multiarch/quillary/libquillary-pages.so"
    /usr/libexec/quillary/qpdf
    /usr/share/quillary/Languages.json /usr/share/quillary/de.lproj/Localizable.json
    /usr/share/applications/app.quillary.Quillary.desktop
    /usr/share/metainfo/app.quillary.Quillary.metainfo.xml
    "$icons/scalable/apps/app.quillary.Quillary.svg"
    /usr/share/man/man1/quillary.1.gz /usr/share/man/man1/quillary-cli.1.gz
    /usr/share/bash-completion/completions/quillary-cli
    /usr/share/zsh/vendor-completions/_quillary-cli
    /usr/share/fish/vendor_completions.d/quillary-cli.fish
    /usr/share/doc/quillary/copyright /usr/share/doc/quillary/changelog.Debian.gz
)
for size in 16 24 32 48 64 128 256 512; do
    expected+=("$icons/${size}x$size/apps/app.quillary.Quillary.png")
done
for file in "${expected[@]}"; do
    grep -qxF "$file" "$work/files" || fail "the package lacks $file"
done
# Only the two programs on the PATH, nothing outside /usr, nothing of the build's own.
[ "$(grep -c '^/usr/bin/.' "$work/files")" -eq 2 ] || fail "/usr/bin holds more than the two programs"
grep -v '^/usr\(/\|$\)' "$work/files" | grep -v '^$' && fail "files outside /usr"
grep -q '/usr/libexec/quillary/qpdf -> \.\./\.\./bin/qpdf$' "$work/contents" ||
    fail "the optimiser's link does not point to ../../bin/qpdf"

# --- Depends ---
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends_on() { [[ ", $depends," =~ ,\ "$1"[\ ,] ]]; }
runtime=(
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
    qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
    qml6-module-qt-labs-folderlistmodel qt6-qpa-plugins qt6-wayland qt6-gtk-platformtheme
    qt6-xdgdesktopportal-platformtheme libqt6svg6 qt6-translations-l10n
    fonts-inter fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji adwaita-icon-theme qpdf
)
for package in "${runtime[@]}"; do
    depends_on "$package" || fail "Depends lacks $package"
done
# Every library that a program, an engine library or a libvips module it loads links
# directly belongs to a package in Depends (or to the package itself).
dpkg-deb -x "$deb" "$work/root"
root=$work/root
private=$root/usr/lib/$multiarch/quillary
elves=("$root/usr/bin/quillary" "$root/usr/bin/quillary-cli" "$private"/*.so)
vips_folder=$(pkg-config --variable=libdir vips)
elves+=("$vips_folder"/vips-modules-*/vips-heif.so "$vips_folder"/vips-modules-*/vips-jxl.so)
for elf in "${elves[@]}"; do
    resolved=$(LD_LIBRARY_PATH=$private ldd "$elf")
    for needed in $(objdump -p "$elf" | awk '$1 == "NEEDED" { print $2 }'); do
        awk -v name="$needed" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved"
    done
done | grep -v "^$private/" | sort -u >"$work/libraries"
# Debian 12's package database knows each library under one of /lib and /usr/lib only.
while read -r library; do
    echo "$library"
    case $library in
    /usr/lib/*) echo "${library#/usr}" ;;
    /lib/*) echo "/usr$library" ;;
    esac
done <"$work/libraries" >"$work/library-paths"
{ xargs -r dpkg -S <"$work/library-paths" 2>/dev/null || true; } >"$work/owned"
while read -r library; do
    owner=$(awk -F': ' -v a="$library" -v b="${library#/usr}" -v c="/usr$library" \
        '$NF == a || $NF == b || $NF == c { split($1, name, ":"); print name[1]; exit }' \
        "$work/owned")
    if [ -z "$owner" ]; then
        fail "no package owns $library"
    elif ! depends_on "$owner"; then
        fail "Depends lacks $owner, which holds $library"
    fi
done <"$work/libraries"
echo "$(wc -l <"$work/libraries") libraries loaded, all from packages in Depends"

# --- the programs, run from the extracted root ---
export XDG_CONFIG_HOME=$work/config
cli=$root/usr/bin/quillary-cli
core=$(ldd "$cli" | awk '$1 == "libquillary-core.so" { print $3 }')
[ -n "$core" ] && [ "$(realpath "$core")" = "$(realpath "$private/libquillary-core.so")" ] ||
    fail "the extracted quillary-cli does not load its own core library"
printed=$("$cli" --version)
[ "$printed" = "quillary-cli $version" ] || fail "--version printed '$printed'"
convert -size 640x480 gradient:navy-gold "$work/photo.jpg"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$work/letter.pdf" \
    -c '/Helvetica findfont 24 scalefont setfont 72 720 moveto (A letter) show showpage'
"$cli" export "$work/photo.jpg" -o "$work/photo-marked.jpg" --text 'Packaged copy' ||
    fail "the JPEG export failed"
[ "$(vipsheader -f width "$work/photo-marked.jpg" 2>/dev/null)" = 640 ] &&
    [ "$(vipsheader -f vips-loader "$work/photo-marked.jpg")" = jpegload ] ||
    fail "the JPEG copy is not a 640-pixel-wide JPEG"
cmp -s "$work/photo.jpg" "$work/photo-marked.jpg" && fail "the JPEG copy is the source unchanged"
"$cli" export "$work/letter.pdf" -o "$work/letter-marked.pdf" || fail "the PDF export failed"
qpdf --check "$work/letter-marked.pdf" >/dev/null || fail "the PDF copy is damaged"
qpdf --qdf --object-streams=disable "$work/letter-marked.pdf" "$work/letter-marked.qdf"
grep -q '/Subtype /Stamp' "$work/letter-marked.qdf" ||
    fail "the PDF copy has no stamp annotation"
grep -qx 'Exec=/usr/bin/quillary %F' "$root/usr/share/applications/app.quillary.Quillary.desktop" ||
    fail "the desktop entry does not start /usr/bin/quillary"

# --- lintian, informational tags included ---
lintian -I --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian found errors"
sed 's/^/lintian: /' "$work/lintian.log"
# Built like Debian's own packages: hardened, bound at start-up, without the compiler's notes.
# A tag that does not apply is overridden in the package, with its reason, and not shown.
for tag in hardening-no-bindnow hardening-no-relro hardening-no-fortify-functions \
    binary-has-unneeded-section; do
    grep -Eq " $tag( |$)" "$work/lintian.log" && fail "lintian: $tag"
done

# --- hardening-check on every program and library of the package ---
# Without its control-flow verdict: Debian 12's C library start files carry no IBT/SHSTK
# property, so the linker marks no program built here, however it was compiled. Its
# verdict on fortified functions is a guess from the calls present (a file whose checkable
# calls all write into buffers of a size the compiler cannot see looks unprotected), so it
# is required of the two files whose calls show it, where it proves the flags were used.
while read -r elf; do
    hardening-check --quiet --nocfprotection --nofortify "$elf" >"$work/hardening.log" 2>&1 ||
        fail "hardening-check: $(tr '\n' ' ' <"$work/hardening.log")"
done < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c \
    'head -c 4 "$1" | grep -q "ELF" && echo "$1"' sh {} \;)
for elf in "$root/usr/bin/quillary-cli" "$private/libquillary-core.so"; do
    hardening-check --quiet --nocfprotection "$elf" >"$work/hardening.log" 2>&1 ||
        fail "hardening-check: $(tr '\n' ' ' <"$work/hardening.log")"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
