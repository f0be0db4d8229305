# Run at install time (see WindowsRuntime.cmake): installs beside the program every DLL that the
# program and its plugins import, and those the DLLs import in turn, as their import tables name
# them (objdump -p). Windows' own DLLs, those in VANTREL_SYSTEM_DLL_DIR and the API sets, stay
# out. With CMAKE_INSTALL_DO_STRIP (CPack's packages) the DLLs are stripped: Debian ships the
# compiler's runtime with its debugging sections, 24 MB instead of 2.
#
# VANTREL_IMPORT_ROOTS: the installed files to start from, relative to the prefix.
# VANTREL_DLL_DIRS: where the DLLs are, searched in order. VANTREL_OBJDUMP, VANTREL_STRIP.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Windows finds DLLs whatever the case of their names; so does this.
set(known)
foreach(dir IN LISTS VANTREL_DLL_DIRS)
    file(GLOB dlls "${dir}/*.dll" "${dir}/*.DLL")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" name)
        if(NOT DEFINED "found_${name}")
            set("found_${name}" "${dll}")
        endif()
    endforeach()
endforeach()

set(queue)
foreach(root IN LISTS VANTREL_IMPORT_ROOTS)
    list(APPEND queue "${prefix}/${root}")
endforeach()
set(seen)
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND "${VANTREL_OBJDUMP}" -p "${file}"
        OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "^DLL Name: " "" name "${import}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" lower)
        list(FIND seen "${lower}" at)
        if(at GREATER -1)
            continue()
        endif()
        list(APPEND seen "${lower}")
        # API sets are names Windows itself resolves.
        if(lower MATCHES "^(api|ext)-ms-" OR EXISTS "${VANTREL_SYSTEM_DLL_DIR}/${lower}")
            continue()
        endif()
        if(NOT DEFINED "found_${lower}")
            message(FATAL_ERROR "${file} imports ${name}, which is neither part of Windows nor "
                "in any of: ${VANTREL_DLL_DIRS}")
        endif()
        file(INSTALL "${found_${lower}}" DESTINATION "${prefix}" FOLLOW_SYMLINK_CHAIN)
        get_filename_component(installed "${found_${lower}}" NAME)
        set(installed "${prefix}/${installed}")
        if(CMAKE_INSTALL_DO_STRIP AND VANTREL_STRIP)
            execute_process(COMMAND "${VANTREL_STRIP}" --strip-unneeded "${installed}"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()
        list(APPEND queue "${installed}")
    endforeach()
endwhile()
