# Rules of the status line, strategy panel, records table and history window (no display).
add_executable(zelmoro_ui_panel_rules_tests ${CMAKE_CURRENT_LIST_DIR}/test_panel_rules.cpp)
target_link_libraries(zelmoro_ui_panel_rules_tests PRIVATE zelmoro_ui GTest::gtest_main)
gtest_discover_tests(zelmoro_ui_panel_rules_tests DISCOVERY_MODE PRE_TEST)

# The panels as widgets, offscreen.
add_executable(zelmoro_ui_panels_tests
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_records_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_strategy_panel.cpp)
target_link_libraries(zelmoro_ui_panels_tests
    PRIVATE zelmoro_ui zelmoro_test_support Qt6::Test GTest::gtest)
gtest_discover_tests(zelmoro_ui_panels_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The history window and plan statistics against the sandbox as a process.
add_executable(zelmoro_ui_panels_sandbox_tests
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_panels_sandbox.cpp)
target_link_libraries(zelmoro_ui_panels_sandbox_tests
    PRIVATE zelmoro_ui zelmoro_test_support Qt6::Test GTest::gtest)
gtest_discover_tests(zelmoro_ui_panels_sandbox_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300 LABELS e2e)
