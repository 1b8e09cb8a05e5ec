# SPDX-License-Identifier: GPL-3.0-or-later
include(${CMAKE_CURRENT_LIST_DIR}/header-only.cmake)
ledprog_host_headers(CLI11__CLI11 CLI)
set(CLI11_FOUND TRUE)
