# vantrel_wayland_client_protocol(TARGET XML): wayland-scanner's client header and interface
# tables for one protocol, built into TARGET, which links libwayland-client.
# The interface tables are C.
enable_language(C)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTREL_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
function(vantrel_wayland_client_protocol target xml)
    get_filename_component(name "${xml}" NAME_WE)
    set(header "${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols/wayland-${name}-client-protocol.h")
    set(code "${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols/wayland-${name}-protocol.c")
    add_custom_command(OUTPUT "${header}" "${code}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols"
        COMMAND ${WAYLAND_SCANNER} client-header "${xml}" "${header}"
        COMMAND ${WAYLAND_SCANNER} private-code "${xml}" "${code}"
        DEPENDS "${xml}" VERBATIM)
    target_sources(${target} PRIVATE "${header}" "${code}")
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols")
    target_link_libraries(${target} PRIVATE PkgConfig::VANTREL_WAYLAND_CLIENT)
endfunction()
