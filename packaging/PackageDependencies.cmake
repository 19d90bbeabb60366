# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): computes
# Depends with one dpkg-shlibdeps run over every ELF file of the package (the programs and
# the engine libraries, those the core opens with dlopen included) and over the modules of
# libvips that the picture library loads by path, then adds what the programs find only at
# run time (CPACK_QUILLARY_RUNTIME_DEPENDS). One run, so each library package is named once
# with the highest version any file needs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(SHLIBDEPS dpkg-shlibdeps REQUIRED)
set(root ${CPACK_TEMPORARY_DIRECTORY})

file(GLOB_RECURSE staged LIST_DIRECTORIES false ${root}/*)
set(elf_files)
foreach(file IN LISTS staged)
    if(IS_SYMLINK ${file})
        continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        list(APPEND elf_files ${file})
    endif()
endforeach()
if(NOT elf_files)
    message(FATAL_ERROR "No ELF file among the staged files in ${root}")
endif()

# dpkg-shlibdeps wants a source package around the files (an empty control file will do) and
# a DEBIAN folder at the package's root to resolve $ORIGIN in run paths; neither is packaged.
file(MAKE_DIRECTORY ${root}/debian ${root}/DEBIAN)
file(WRITE ${root}/debian/control "")
execute_process(
    COMMAND ${SHLIBDEPS} -O ${elf_files} ${CPACK_QUILLARY_VIPS_MODULES}
    WORKING_DIRECTORY ${root}
    OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibdeps_messages RESULT_VARIABLE shlibdeps_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${root}/debian ${root}/DEBIAN)
if(NOT shlibdeps_result EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed:\n${shlibdeps_messages}")
endif()
# Warnings that matter (a library no package holds) are shown. Expected ones are not: the
# libvips modules lie outside the package, and the engine's private libraries have no
# version in their names (the core opens them by those names).
string(REGEX REPLACE "[^\n]*binaries to analyze should already be installed[^\n]*\n?" ""
       shlibdeps_messages "${shlibdeps_messages}")
string(REGEX REPLACE "[^\n]*can't extract name and version from library name\n? *'libquillary-[a-z]+\\.so'\n?" ""
       shlibdeps_messages "${shlibdeps_messages}")
string(STRIP "${shlibdeps_messages}" shlibdeps_messages)
if(shlibdeps_messages)
    message(WARNING "dpkg-shlibdeps:\n${shlibdeps_messages}")
endif()
string(REGEX REPLACE "^.*Depends=" "" shlibs "${shlibs}")

set(CPACK_DEBIAN_PACKAGE_DEPENDS "${shlibs}, ${CPACK_QUILLARY_RUNTIME_DEPENDS}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
