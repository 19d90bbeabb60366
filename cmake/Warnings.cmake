# Warnings and sanitizers shared by every target of the project.
add_library(quillary_build_options INTERFACE)
target_compile_options(quillary_build_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quillary_build_options INTERFACE
        -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
endif()
if(QUILLARY_SANITIZE)
    target_compile_options(quillary_build_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quillary_build_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUILLARY_FUZZ)
    # Coverage feedback for libFuzzer in every library of ours; the targets link the
    # fuzzer's main() themselves.
    target_compile_options(quillary_build_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer -include ${CMAKE_CURRENT_LIST_DIR}/ClangQpdfJson.h
        -Wno-undefined-inline)
endif()
