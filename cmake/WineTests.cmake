# Under Wine every start of a program costs a second or more, so each Windows test program is
# one ctest test that runs all its cases in one start (through CMAKE_CROSSCOMPILING_EMULATOR),
# rather than one test per case as on Linux. The properties the suites give still apply.
function(gtest_discover_tests target)
    cmake_parse_arguments(arg "" "DISCOVERY_MODE" "PROPERTIES" ${ARGN})
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    if(arg_PROPERTIES)
        set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
    endif()
endfunction()
