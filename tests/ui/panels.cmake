# Rules of the status line, strategy panel, records card and history window (no display).
add_executable(zelmoro_ui_panel_rules_tests ${CMAKE_CURRENT_LIST_DIR}/test_panel_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_day_curve_rules.cpp)
target_link_libraries(zelmoro_ui_panel_rules_tests PRIVATE zelmoro_ui GTest::gtest_main)
gtest_discover_tests(zelmoro_ui_panel_rules_tests DISCOVERY_MODE PRE_TEST)

# A widget suite run offscreen inside a QApplication; extra arguments are test properties.
function(zelmoro_panels_qt_suite name sources)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp ${sources})
    target_link_libraries(${name}
        PRIVATE zelmoro_ui_test_support zelmoro_test_support zelmoro_gif_writer Qt6::Test
                GTest::gtest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${ARGN})
endfunction()

zelmoro_panels_qt_suite(zelmoro_ui_panels_tests
    "${CMAKE_CURRENT_LIST_DIR}/test_records_panel.cpp;${CMAKE_CURRENT_LIST_DIR}/test_strategy_panel.cpp")
# The history window and plan statistics against the sandbox as a process.
zelmoro_panels_qt_suite(zelmoro_ui_panels_sandbox_tests
    ${CMAKE_CURRENT_LIST_DIR}/test_panels_sandbox.cpp TIMEOUT 300 LABELS e2e)
# The main window's panels with simulated auto-betting against the sandbox world.
if(TARGET zelmoro_member)
    zelmoro_panels_qt_suite(zelmoro_ui_main_app_panels_e2e_tests
        ${CMAKE_CURRENT_LIST_DIR}/test_main_app_panels_e2e.cpp TIMEOUT 300 LABELS e2e)
endif()
# The replay dialog's rules, and the dialog replaying past days of the sandbox as a process.
if(TARGET zelmoro_replay)
    add_executable(zelmoro_ui_replay_rules_tests ${CMAKE_CURRENT_LIST_DIR}/test_replay_rules.cpp)
    target_link_libraries(zelmoro_ui_replay_rules_tests PRIVATE zelmoro_ui GTest::gtest_main)
    gtest_discover_tests(zelmoro_ui_replay_rules_tests DISCOVERY_MODE PRE_TEST)
    zelmoro_panels_qt_suite(zelmoro_ui_replay_dialog_tests
        ${CMAKE_CURRENT_LIST_DIR}/test_replay_dialog.cpp TIMEOUT 600 LABELS e2e)
    if(TARGET zelmoro-terminal)
        target_compile_definitions(zelmoro_ui_replay_dialog_tests PRIVATE
            ZELMORO_TERMINAL_EXE="$<TARGET_FILE:zelmoro-terminal>")
        add_dependencies(zelmoro_ui_replay_dialog_tests zelmoro-terminal)
    endif()
endif()
