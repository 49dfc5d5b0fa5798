# The one include root of the project's own headers ("winapi/winapi.h", "service/workers.h", ...),
# which every target that includes them links; also from the Wine suite's nested builds.
if(NOT TARGET varnok_source_root)
    add_library(varnok_source_root INTERFACE)
    target_include_directories(varnok_source_root INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
