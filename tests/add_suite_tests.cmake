# Run by ctest (see test_rules.cmake): adds a test for each suite `executable` lists.
if(NOT EXISTS "${executable}")
    # Fails, naming the executable, rather than leaving its suites out unseen.
    add_test("${prefix}.NOT_BUILT" "${executable}")
    # Of the suites' labels, so that a run of those labels names it (and scripts/test builds it).
    set_tests_properties("${prefix}.NOT_BUILT" PROPERTIES LABELS "${labels}")
    return()
endif()
execute_process(COMMAND "${cmake}" -E env ${environment} "${executable}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    add_test("${prefix}.NOT_LISTED" "${cmake}" -E echo "${executable} --gtest_list_tests: ${result} ${errors}")
    set_tests_properties("${prefix}.NOT_LISTED" PROPERTIES WILL_FAIL TRUE LABELS "${labels}")
    return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A suite's line starts in the first column: "Suite." or "Instance/Suite.  # TypeParam = ...".
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
        continue()
    endif()
    set(suite ${CMAKE_MATCH_1})
    if(suite MATCHES "^DISABLED_|/DISABLED_")
        continue()
    endif()
    string(REPLACE "/" "." name "${prefix}.${suite}")
    add_test("${name}" "${executable}" "--gtest_filter=${suite}.*")
    # The programs' entry exits with 77 where every test of the suite skipped.
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}" SKIP_RETURN_CODE 77)
    if(timeout)
        set_tests_properties("${name}" PROPERTIES TIMEOUT "${timeout}")
    endif()
endforeach()
