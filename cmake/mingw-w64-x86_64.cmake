# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers, the
# variant with POSIX threads (std::thread, std::jthread and the rest of the
# thread support work with it; the win32-thread variant lacks them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LEDPROG_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LEDPROG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LEDPROG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LEDPROG_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's tree (and from the folders a
# build adds, Qt for Windows say); programs that run during the build are the
# host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${LEDPROG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
