# SPDX-License-Identifier: GPL-3.0-or-later
# A header-only library of the host (Debian package) for a cross build: its
# headers alone, through a folder of links, so that the host's /usr/include with
# its C library never reaches the cross compiler.
function(ledprog_host_headers target)
    set(dir ${CMAKE_BINARY_DIR}/host-headers/${target})
    file(MAKE_DIRECTORY ${dir})
    foreach(folder IN LISTS ARGN)
        if(NOT EXISTS /usr/include/${folder})
            message(FATAL_ERROR "/usr/include/${folder} is missing: install its Debian package")
        endif()
        file(CREATE_LINK /usr/include/${folder} ${dir}/${folder} SYMBOLIC)
    endforeach()
    string(REPLACE "__" "::" name ${target})
    if(NOT TARGET ${name})
        add_library(${name} INTERFACE IMPORTED)
        set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
    endif()
endfunction()
