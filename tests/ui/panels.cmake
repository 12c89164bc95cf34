# Rules of the status line, strategy panel, records table and history window (no display).
add_executable(zelmoro_ui_panel_rules_tests ${CMAKE_CURRENT_LIST_DIR}/test_panel_rules.cpp)
target_link_libraries(zelmoro_ui_panel_rules_tests PRIVATE zelmoro_ui GTest::gtest_main)
gtest_discover_tests(zelmoro_ui_panel_rules_tests DISCOVERY_MODE PRE_TEST)
