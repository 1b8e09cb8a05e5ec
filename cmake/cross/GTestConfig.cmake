# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for a cross build: Debian's source of it (the googletest package),
# compiled with the cross compiler; Debian's libgtest is for the host only.
if(NOT TARGET GTest::gtest_main)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Our warnings are for our code.
    foreach(target gtest gtest_main)
        target_compile_options(${target} PRIVATE -w)
    endforeach()
endif()
set(GTest_FOUND TRUE)
