# The Debian package, made by CPack's DEB generator from the install rules:
#   cmake --build build --target package     (or `make package`)
# writes build/quillary_<version>-<revision>_<architecture>.deb. The package installs under
# /usr: the two programs in bin/, the engine's libraries in lib/<multiarch>/quillary/, the
# PDF optimiser's link in libexec/quillary/, resources in share/quillary/, and the desktop
# entry, AppStream metadata, icons, manual pages and completions where the desktop and the
# shells look for them.
#
# Depends: dpkg-shlibdeps over every ELF file in the package (the engine libraries the core
# opens with dlopen are files of the package like the others) and over the modules libvips
# loads by path, plus what no ELF file names: the files Qt, fontconfig and the core find at
# run time (below). PackageDependencies.cmake computes it when cpack has staged the files.

set(QUILLARY_PACKAGE_MAINTAINER "Quillary developers <packages@quillary.app>"
    CACHE STRING "The Maintainer of the Debian package: name <address>")
set(QUILLARY_PACKAGE_REVISION 1 CACHE STRING "The Debian revision of the package")
set(QUILLARY_PACKAGE_VERSION ${PROJECT_VERSION}-${QUILLARY_PACKAGE_REVISION})

# What the programs load at run time without linking it.
set(QUILLARY_RUNTIME_DEPENDS
    # the application's QML imports, and what Qt Quick Controls and Dialogs load themselves
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
    qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
    qml6-module-qtqml-workerscript qml6-module-qtquick-shapes
    qml6-module-qt-labs-folderlistmodel
    # window systems (X11, Wayland), the desktop's file dialogs, SVG icons
    qt6-qpa-plugins qt6-wayland qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
    libqt6svg6
    # Qt's own texts (dialog buttons …) in the interface languages
    qt6-translations-l10n
    # the watermark fonts and their fallbacks, and the icon theme
    fonts-inter fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji adwaita-icon-theme
    # the PDF optimiser, reached through libexec/quillary/qpdf
    qpdf)
list(JOIN QUILLARY_RUNTIME_DEPENDS ", " CPACK_QUILLARY_RUNTIME_DEPENDS)

# The modules of libvips the picture library loads by path.
pkg_get_variable(vips_library_folder vips libdir)
file(GLOB CPACK_QUILLARY_VIPS_MODULES
     ${vips_library_folder}/vips-modules-*/vips-heif.so
     ${vips_library_folder}/vips-modules-*/vips-jxl.so)
if(NOT CPACK_QUILLARY_VIPS_MODULES)
    message(WARNING "libvips' HEIF and JPEG XL modules were not found under "
                    "${vips_library_folder}: the package will not depend on their libraries")
endif()
# The compiler's notes are taken out of the stripped files before the dependencies are read.
set(CPACK_QUILLARY_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripSections.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/PackageDependencies.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillary)
set(CPACK_PACKAGE_VENDOR Quillary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
Quillary puts a text watermark on copies of images and PDF documents,
entirely on this computer. The files are only read, never changed: every
result is a new file.
.
One watermark serves every open file: text or a logo (SVG, PNG, JPEG or
WebP), single or tiled, angle, size, opacity, colour, spacing and position,
with a live preview that shows the exact size of the export. Pictures are written as PNG, JPEG, HEIC, TIFF,
BMP or GIF, turned, resized or compressed down to a target size. PDFs keep
their pages untouched and get read-only stamp annotations of vector text,
with optional lossless optimisation.
.
The package holds the desktop application (quillary) and the command-line
tool (quillary-cli), which runs the same engine for scripts and servers.")
set(CPACK_PACKAGE_CONTACT "${QUILLARY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME quillary_${QUILLARY_PACKAGE_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# Installed with the prefix /usr into a staging root (DESTDIR), so that what the install
# rules write (the desktop entry's Exec, the optimiser's link) names /usr, not the root.
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLARY_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLARY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.quillary.app/quillary/en/)
# Computed by PackageDependencies.cmake instead, in one run with the libvips modules.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The package's changelog (dated as the release) and copyright, where Debian keeps them.
set(doc_folder ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillary)
execute_process(COMMAND date -u -R -d ${QUILLARY_RELEASE_DATE}
                OUTPUT_VARIABLE QUILLARY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(QUILLARY_RELEASE_NOTE "Release ${PROJECT_VERSION}: ${QUILLARY_RELEASE_SUMMARY}")
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${changelog} @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${GZIP} -9nkf ${changelog}
    DEPENDS ${changelog} VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc_folder})
# lintian's verdicts that do not apply, each with its reason in the file.
configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.in
               ${PROJECT_BINARY_DIR}/packaging/lintian-overrides @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quillary)

include(CPack)
