# The hardening Debian builds its packages with (dpkg-buildflags with hardening=+all), for
# every program and library of the project, in the package and in a developer's build
# alike: fortified C library calls, stack protection and stack-clash probing, control-flow
# protection where the processor has it, and read-only relocations bound at start-up.
#
# The sanitizer and fuzz builds keep their own flags: the sanitizers replace the C library's
# checked functions and their runtimes do not mix with _FORTIFY_SOURCE.
option(QUILLARY_HARDENING "Build with the hardening flags of Debian's packages" ON)
if(NOT QUILLARY_HARDENING OR QUILLARY_SANITIZE OR QUILLARY_FUZZ)
    return()
endif()

include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "quillary_has${flag}" result)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
        add_compile_options(${flag})
    endif()
endforeach()
# The checked variants of the C library's functions exist only in optimised code: without
# optimisation the compiler warns and leaves them out, so a Debug build goes without. The
# default build type (RelWithDebInfo, top CMakeLists) is optimised. Undefined first, so that
# a compiler that defines another level by itself does not warn about the redefinition.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
