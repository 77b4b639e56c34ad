# stowy_wayland_protocol(<target> <protocol XML>): generates the client header and the protocol
# code of a Wayland protocol with wayland-scanner at build time and adds them to target. The
# header is included as "<protocol file name>-client-protocol.h".
# The generated protocol code is C.
enable_language(C)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
    find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()

function(stowy_wayland_protocol target xml)
    get_filename_component(name ${xml} NAME_WE)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
    set(header ${dir}/${name}-client-protocol.h)
    set(code ${dir}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    # Generated beside the folder that asks for it, in a library of its own: a generated file
    # may only be used by targets of the folder that generates it.
    string(MAKE_C_IDENTIFIER "${target}_${name}" library)
    add_library(${library} OBJECT ${header} ${code})
    set_target_properties(${library} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${library} PUBLIC ${dir})
    target_link_libraries(${library} PUBLIC PkgConfig::WAYLAND_CLIENT)
    target_link_libraries(${target} PRIVATE ${library})
endfunction()
