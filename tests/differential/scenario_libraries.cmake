# The scenario table and the running of its rows, defined once for every build of the runners:
# this folder's, and the Wine suite's cross build, which includes this file too.
add_library(varnok_scenario_table STATIC ${CMAKE_CURRENT_LIST_DIR}/table.cpp ${CMAKE_CURRENT_LIST_DIR}/table.h)
target_link_libraries(varnok_scenario_table PUBLIC varnok_source_root Qt6::Core)
varnok_warnings(varnok_scenario_table)

add_library(varnok_scenario_rows STATIC ${CMAKE_CURRENT_LIST_DIR}/rows.cpp ${CMAKE_CURRENT_LIST_DIR}/rows.h)
target_link_libraries(varnok_scenario_rows PUBLIC varnok_scenario_table varnok_window_text Qt6::Test)
varnok_warnings(varnok_scenario_rows)
