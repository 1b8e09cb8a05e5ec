# SPDX-License-Identifier: GPL-3.0-or-later
include(${CMAKE_CURRENT_LIST_DIR}/header-only.cmake)
ledprog_host_headers(nlohmann_json__nlohmann_json nlohmann)
set(nlohmann_json_FOUND TRUE)
