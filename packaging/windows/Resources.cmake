# The exe's own resources, which Explorer, shortcuts, installers and inventory tools read: version
# information from the project's version, the icon made from the same source as the Linux one
# (share/icons), and the manifest (elevation, themed boxes, Windows 10 and 11, DPI awareness).
#
# varnok_copyright(<line> <holder>): LICENSE's copyright line and the holder it names.
function(varnok_copyright line holder)
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE found REGEX "^Copyright " LIMIT_COUNT 1)
    string(REGEX REPLACE "^Copyright \\(c\\) [0-9, -]+ " "" name "${found}")
    set(${line} "${found}" PARENT_SCOPE)
    set(${holder} "${name}" PARENT_SCOPE)
endfunction()

# varnok_windows_version(<count> <separator> <out>): the project's version as Windows writes it,
# in <count> numbers (0.1 in four is 0.1.0.0).
function(varnok_windows_version count separator out)
    string(REPLACE "." ";" numbers "${PROJECT_VERSION}.0.0.0")
    list(SUBLIST numbers 0 ${count} numbers)
    list(JOIN numbers "${separator}" joined)
    set(${out} ${joined} PARENT_SCOPE)
endfunction()

# varnok_windows_resources(<target>) compiles them into <target>.
function(varnok_windows_resources target)
    varnok_windows_version(4 "." varnok_file_version)
    varnok_windows_version(4 "," varnok_file_version_commas)
    varnok_copyright(varnok_copyright varnok_company)
    set(varnok_description "Varnok")
    set(varnok_icon ${PROJECT_SOURCE_DIR}/share/icons/varnok.ico)
    set(varnok_manifest ${CMAKE_CURRENT_BINARY_DIR}/varnok.manifest)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/varnok.manifest.in ${varnok_manifest} @ONLY)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/varnok.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/varnok.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target}
        PROPERTIES OBJECT_DEPENDS "${varnok_icon};${varnok_manifest}")
    if(MSVC)
        # The manifest is the resource's: the linker's own would be a second one.
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
