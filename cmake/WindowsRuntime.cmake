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
    install(TARGETS net-vantrel RUNTIME_DEPENDENCY_SET vantrel_runtime
        RUNTIME DESTINATION ${VANTREL_INSTALL_BINDIR})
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
    install(TARGETS net-vantrel RUNTIME DESTINATION ${VANTREL_INSTALL_BINDIR})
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
install(FILES ${PROJECT_SOURCE_DIR}/assets/app_icon.ico DESTINATION ${VANTREL_INSTALL_ASSETSDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# The licences of what the folder redistributes, and NOTICES.txt naming each part with its
# version and where its source is. They come from where Debian keeps them, in the packages the
# parts are taken from: the compiler's runtime DLLs are those packages' own files, and Qt for
# Windows is built from the source of Debian's qt6-base, whose record of licences libqt6core6
# carries.
if(NOT CMAKE_HOST_WIN32 AND MINGW)
    # debian_package_of(FILE VAR): "PACKAGE VERSION" of the Debian package that installed FILE.
    function(debian_package_of file var)
        execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
            ERROR_QUIET)
        string(REGEX MATCH "^[^:,]+" package "${owner}")
        if(failed OR NOT package)
            message(FATAL_ERROR "No Debian package holds ${file}: its licence is not at hand.")
        endif()
        execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
            OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
        set(${var} "${package} ${version}" PARENT_SCOPE)
    endfunction()
    function(find_runtime_dll name var)
        find_file(dll_${name} ${name} PATHS ${dll_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        if(NOT dll_${name})
            message(FATAL_ERROR "${name} is in none of: ${dll_dirs}")
        endif()
        debian_package_of(${dll_${name}} package)
        set(${var} "${package}" PARENT_SCOPE)
    endfunction()
    find_runtime_dll(libstdc++-6.dll VANTREL_GCC_RUNTIME)
    find_runtime_dll(libwinpthread-1.dll VANTREL_WINPTHREADS)
    set(qt_record /usr/share/doc/libqt6core6/copyright)
    debian_package_of(${qt_record} VANTREL_QT_RECORD)
    string(REGEX REPLACE " .*" "" gcc_package "${VANTREL_GCC_RUNTIME}")
    string(REGEX REPLACE " .*" "" winpthreads_package "${VANTREL_WINPTHREADS}")
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VANTREL_COPYRIGHT REGEX "^Copyright ")
    set(VANTREL_QT_VERSION ${Qt6Core_VERSION})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/NOTICES.txt.in NOTICES.txt @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/NOTICES.txt DESTINATION .)
    foreach(licence IN ITEMS
            "/usr/share/common-licenses/LGPL-3;LGPL-3.txt"
            "/usr/share/common-licenses/GPL-3;GPL-3.txt"
            "${qt_record};Qt-copyright.txt"
            "/usr/share/doc/${gcc_package}/copyright;GCC-copyright.txt"
            "/usr/share/doc/${winpthreads_package}/copyright;mingw-w64-copyright.txt")
        list(GET licence 0 from)
        list(GET licence 1 to)
        if(NOT EXISTS ${from})
            message(FATAL_ERROR "${from} is missing: the folder cannot carry its licence.")
        endif()
        install(FILES ${from} DESTINATION licenses RENAME ${to})
    endforeach()
endif()
