# SPDX-License-Identifier: GPL-3.0-or-later
# What the Windows programs load at run time, for the package and for the tests
# under Wine: LEDPROG_QT_PLUGINS (Qt's plugin folder) and LEDPROG_RUNTIME_DLLS
# (Qt's and the compiler's DLLs, full paths).
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
get_filename_component(LEDPROG_QT_PLUGINS ${qt_bin}/../plugins ABSOLUTE)
set(LEDPROG_RUNTIME_DLLS ${qt_bin}/Qt6Core.dll ${qt_bin}/Qt6Gui.dll ${qt_bin}/Qt6Widgets.dll)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE ${path} OR NOT EXISTS ${path})
        message(FATAL_ERROR "The compiler's ${dll} was not found")
    endif()
    list(APPEND LEDPROG_RUNTIME_DLLS ${path})
endforeach()
