# The release this tree builds: the version is project(VERSION), which both programs print
# with --version and the package carries; the AppStream metadata's newest <release> must
# name the same version, and gives the release date (used for the manual pages and the
# package's changelog).
set(metainfo ${PROJECT_SOURCE_DIR}/app/desktop/app.quillary.Quillary.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${metainfo})
file(READ ${metainfo} metainfo_text)
if(NOT metainfo_text MATCHES "<release version=\"([^\"]+)\" date=\"([0-9-]+)\"")
    message(FATAL_ERROR "${metainfo}: no <release version=\"…\" date=\"YYYY-MM-DD\">")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The newest release in ${metainfo} is ${CMAKE_MATCH_1}, the project's "
                        "version ${PROJECT_VERSION}: add a <release> for ${PROJECT_VERSION} "
                        "(newest first) or correct project(VERSION).")
endif()
set(QUILLARY_RELEASE_DATE ${CMAKE_MATCH_2})
# The release's first paragraph, for the package's changelog.
string(REGEX MATCH "<release version=\"[^\"]+\"[^>]*>[^<]*<description>[^<]*<p>([^<]*)</p>"
       release_note "${metainfo_text}")
string(REGEX REPLACE "[ \n]+" " " QUILLARY_RELEASE_SUMMARY "${CMAKE_MATCH_1}")
string(STRIP "${QUILLARY_RELEASE_SUMMARY}" QUILLARY_RELEASE_SUMMARY)
# Seconds since 1970 at midnight UTC of the release date (SOURCE_DATE_EPOCH).
execute_process(COMMAND date -u -d ${QUILLARY_RELEASE_DATE} +%s
                OUTPUT_VARIABLE QUILLARY_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
