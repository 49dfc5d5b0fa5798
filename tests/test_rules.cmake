# The rules by which a folder of tests/ takes its tests, so that a new test file or suite runs
# with no list to keep.

# The folder's *_test.cpp, for a folder whose tests make one program; configuring again when a
# file comes or goes.
function(varnok_test_sources sources)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    set(${sources} ${found} PARENT_SCOPE)
endfunction()

# The names (file stems) of the folder's *_test.cpp, one test program each; configuring again
# when a file comes or goes.
function(varnok_test_programs names)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    set(stems)
    foreach(test IN LISTS tests)
        cmake_path(GET test STEM stem)
        list(APPEND stems ${stem})
    endforeach()
    set(${names} ${stems} PARENT_SCOPE)
endfunction()

# A QtTest program's closing line where it skipped every test (the host cannot): for a CTest
# test's SKIP_REGULAR_EXPRESSION, so that it reads as skipped and not as passed.
set(VARNOK_QTEST_ALL_SKIPPED "Totals: 0 passed, 0 failed, [1-9][0-9]* skipped")

# One CTest test per GoogleTest suite of an executable, and so one process per suite, for the
# suites that share what a process holds (a sandboxed manager, a container, an sshd). The suites
# are asked of the executable each time ctest runs, as gtest_discover_tests asks for single tests:
# a suite added to a source file gets its test with no list to keep.
#   varnok_suite_tests(target PREFIX name [LABELS ...] [TIMEOUT seconds] [ENVIRONMENT VAR=value ...])
# The test of suite S is PREFIX.S, of an instantiated suite P/S PREFIX.P.S. The program's entry
# returns 77 where every test of its suite skipped (tests/support/suite_main.cpp): such a test
# reads as skipped.
function(varnok_suite_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;TIMEOUT" "LABELS;ENVIRONMENT")
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT "\
set(cmake [==[${CMAKE_COMMAND}]==])
set(executable [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${arg_PREFIX}]==])
set(labels [==[${arg_LABELS}]==])
set(timeout [==[${arg_TIMEOUT}]==])
set(environment [==[${arg_ENVIRONMENT}]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/add_suite_tests.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
