# Run by cpack once the package's files are staged and stripped (CPACK_PRE_BUILD_SCRIPTS):
# takes out of every ELF file the sections that only say which compiler built it (.comment,
# .note), as Debian's packages do; cpack's own stripping keeps them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
if(NOT CPACK_QUILLARY_STRIP)
    message(FATAL_ERROR "No strip program: set CMAKE_STRIP when configuring")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(file IN LISTS staged)
    if(IS_SYMLINK ${file})
        continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    execute_process(
        COMMAND ${CPACK_QUILLARY_STRIP} --remove-section=.comment --remove-section=.note ${file}
        RESULT_VARIABLE result ERROR_VARIABLE messages)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${CPACK_QUILLARY_STRIP} failed on ${file}:\n${messages}")
    endif()
endforeach()
