# SPDX-License-Identifier: GPL-3.0-or-later
# The host package's version and its rules of compatibility.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
