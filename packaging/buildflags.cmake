# SPDX-License-Identifier: GPL-3.0-or-later
# The flags Debian builds its packages with, every hardening feature on
# (dpkg-buildflags with hardening=+all): _FORTIFY_SOURCE=2, the strong stack
# protector, RELRO and BIND_NOW, and position-independent programs.
#
# On by default for an optimised native gcc build: that is the build ./run-tests
# tests and ./run --package packages, so the tests run the very programs the
# package ships and nothing is built twice. Off by default for the sanitizer
# build (Debug), the fuzz build (clang) and cross builds (Windows), where these
# flags would only get in the way.
find_program(LEDPROG_DPKG_BUILDFLAGS dpkg-buildflags)
set(ledprog_hardening_default OFF)
if(LEDPROG_DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel|None)$")
    set(ledprog_hardening_default ON)
endif()
option(LEDPROG_HARDENING "Compile and link with the flags of dpkg-buildflags (hardening=+all)"
       ${ledprog_hardening_default})

if(LEDPROG_HARDENING)
    if(NOT LEDPROG_DPKG_BUILDFLAGS)
        message(FATAL_ERROR "LEDPROG_HARDENING needs dpkg-buildflags (package dpkg-dev)")
    endif()
    # Run from the source folder: the -ffile-prefix-map it gives then maps that
    # folder to ".", so the programs do not carry the build machine's paths.
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${LEDPROG_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags
            OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(LEDPROG_DPKG_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    add_compile_options(${LEDPROG_DPKG_CPPFLAGS} ${LEDPROG_DPKG_CXXFLAGS})
    add_link_options(${LEDPROG_DPKG_LDFLAGS})
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
