# The install rules of the Windows build, included from app/: one folder that runs on a Windows
# machine with nothing else installed. The program with its assets beside it; the Qt plugins it
# loads at run time, in the folders Qt looks in beside the executable (the window system, the
# native style, and the .ico reader the tray icon needs); and every DLL these import, read from
# the files' own import tables, found among Qt's DLLs and the compiler's runtime.
install(TARGETS net-vantrel RUNTIME_DEPENDENCY_SET vantrel_runtime RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/app_icon.ico DESTINATION assets)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
    RUNTIME_DEPENDENCY_SET vantrel_runtime LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin
    RUNTIME_DEPENDENCY_SET vantrel_runtime LIBRARY DESTINATION styles)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QICOPlugin
    RUNTIME_DEPENDENCY_SET vantrel_runtime LIBRARY DESTINATION imageformats)

get_target_property(qt_core Qt6::Core LOCATION)
get_filename_component(search_dirs ${qt_core} DIRECTORY)
if(MINGW)
    # libstdc++, libgcc_s and libwinpthread live in the compiler's library folders.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
        OUTPUT_VARIABLE compiler_dirs COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "libraries: =([^\n]*)" compiler_dirs "${compiler_dirs}")
    string(REPLACE ":" ";" compiler_dirs "${CMAKE_MATCH_1}")
    foreach(dir IN LISTS compiler_dirs)
        if(IS_DIRECTORY ${dir})
            file(REAL_PATH ${dir} dir)
            list(APPEND search_dirs ${dir})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES search_dirs)
endif()
# The tests run their Windows programs with the same DLLs.
set_property(GLOBAL PROPERTY VANTREL_WINDOWS_DLL_DIRS ${search_dirs})
if(CMAKE_CROSSCOMPILING)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${CMAKE_OBJDUMP})
    # Away from Windows, Windows' own DLLs are told apart as those Wine provides.
    find_path(VANTREL_WINE_SYSTEM_DIR kernel32.dll NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
        PATHS /usr/lib/x86_64-linux-gnu/wine /usr/lib/wine /usr/lib64/wine /opt/wine-stable/lib64/wine
        PATH_SUFFIXES x86_64-windows)
    if(NOT VANTREL_WINE_SYSTEM_DIR)
        message(FATAL_ERROR "Wine's 64-bit DLLs (kernel32.dll) were not found: install wine64.")
    endif()
    list(APPEND search_dirs ${VANTREL_WINE_SYSTEM_DIR})
    set(system_dlls "^${VANTREL_WINE_SYSTEM_DIR}/")
else()
    set(system_dlls "[Ss][Yy][Ss][Tt][Ee][Mm]32/")
endif()
install(RUNTIME_DEPENDENCY_SET vantrel_runtime
    DIRECTORIES ${search_dirs}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "${system_dlls}"
    RUNTIME DESTINATION .)
if(MINGW AND CMAKE_STRIP)
    # Debian ships the compiler's runtime with its debugging sections: 24 MB instead of 2.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
            foreach(dll IN LISTS dlls)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()")
endif()
if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
endif()
