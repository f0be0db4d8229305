# The install rules of the Windows build, included from app/: one folder that runs on a Windows
# machine with nothing else installed. The program with its assets beside it; the Qt plugins it
# loads at run time, in the folders Qt looks in beside the executable (the window system, the
# native style, and the .ico reader the tray icon needs); and every DLL these import, read from
# the files' own import tables and found among Qt's DLLs and the compiler's runtime.
set(plugins Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin Qt6::QICOPlugin)
set(plugin_folders platforms styles imageformats)

get_target_property(qt_core Qt6::Core LOCATION)
get_filename_component(dll_dirs ${qt_core} DIRECTORY)
if(MINGW)
    # libstdc++, libgcc_s and libwinpthread live in the compiler's library folders.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
        OUTPUT_VARIABLE compiler_dirs COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "libraries: =([^\n]*)" compiler_dirs "${compiler_dirs}")
    string(REPLACE ":" ";" compiler_dirs "${CMAKE_MATCH_1}")
    foreach(dir IN LISTS compiler_dirs)
        if(IS_DIRECTORY ${dir})
            file(REAL_PATH ${dir} dir)
            list(APPEND dll_dirs ${dir})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES dll_dirs)
endif()
# The tests run their Windows programs with the same DLLs.
set_property(GLOBAL PROPERTY VANTREL_WINDOWS_DLL_DIRS ${dll_dirs})

if(CMAKE_HOST_WIN32)
    install(TARGETS net-vantrel RUNTIME_DEPENDENCY_SET vantrel_runtime RUNTIME DESTINATION .)
    foreach(plugin folder IN ZIP_LISTS plugins plugin_folders)
        install(IMPORTED_RUNTIME_ARTIFACTS ${plugin}
            RUNTIME_DEPENDENCY_SET vantrel_runtime LIBRARY DESTINATION ${folder})
    endforeach()
    install(RUNTIME_DEPENDENCY_SET vantrel_runtime
        DIRECTORIES ${dll_dirs}
        PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
        POST_EXCLUDE_REGEXES "[Ss][Yy][Ss][Tt][Ee][Mm]32/"
        RUNTIME DESTINATION .)
    if(MSVC)
        set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
        include(InstallRequiredSystemLibraries)
    endif()
else()
    # Built elsewhere, the imports are followed by cmake/WindowsImports.cmake with objdump (CMake's
    # own resolver looks DLL names up in lower case, which no Linux file system matches), and
    # Windows' own DLLs are told apart as those that Wine, the Windows the tests run on, provides.
    find_path(VANTREL_WINE_SYSTEM_DIR kernel32.dll NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
        PATHS /usr/lib/x86_64-linux-gnu/wine /usr/lib/wine /usr/lib64/wine
            /opt/wine-stable/lib64/wine
        PATH_SUFFIXES x86_64-windows)
    if(NOT VANTREL_WINE_SYSTEM_DIR)
        message(FATAL_ERROR "Wine's 64-bit DLLs (kernel32.dll) were not found: install wine64.")
    endif()
    install(TARGETS net-vantrel RUNTIME DESTINATION .)
    set(import_roots net-vantrel.exe)
    foreach(plugin folder IN ZIP_LISTS plugins plugin_folders)
        install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} LIBRARY DESTINATION ${folder})
        list(APPEND import_roots ${folder}/$<TARGET_FILE_NAME:${plugin}>)
    endforeach()
    install(CODE "
        set(VANTREL_OBJDUMP \"${CMAKE_OBJDUMP}\")
        set(VANTREL_STRIP \"${CMAKE_STRIP}\")
        set(VANTREL_IMPORT_ROOTS \"${import_roots}\")
        set(VANTREL_DLL_DIRS \"${dll_dirs}\")
        set(VANTREL_SYSTEM_DLL_DIR \"${VANTREL_WINE_SYSTEM_DIR}\")")
    install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/WindowsImports.cmake)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/app_icon.ico DESTINATION assets)
