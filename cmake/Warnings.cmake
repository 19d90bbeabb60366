# Warnings and sanitizers shared by every target of the project.
add_library(quillary_build_options INTERFACE)
target_compile_options(quillary_build_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wformat=2 -Wimplicit-fallthrough -Wduplicated-cond -Wduplicated-branches
    -Wlogical-op)
if(QUILLARY_SANITIZE)
    target_compile_options(quillary_build_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quillary_build_options INTERFACE -fsanitize=address,undefined)
endif()
