# The advert slots offscreen against loopback image servers.
if(TARGET zelmoro_member)
    zelmoro_panels_qt_suite(zelmoro_ui_adverts_tests ${CMAKE_CURRENT_LIST_DIR}/test_adverts.cpp)
    set_target_properties(zelmoro_ui_adverts_tests PROPERTIES AUTOMOC ON)
endif()
# The platform account timers' decisions (no display).
add_executable(zelmoro_ui_platform_timers_tests ${CMAKE_CURRENT_LIST_DIR}/test_platform_timers.cpp)
target_link_libraries(zelmoro_ui_platform_timers_tests PRIVATE zelmoro_ui GTest::gtest_main)
gtest_discover_tests(zelmoro_ui_platform_timers_tests DISCOVERY_MODE PRE_TEST)
# The main window takes the member's remote settings from a loopback member site.
if(TARGET zelmoro_member)
    zelmoro_panels_qt_suite(zelmoro_ui_adverts_window_tests
        ${CMAKE_CURRENT_LIST_DIR}/test_adverts_window.cpp)
endif()
# The window's platform account against the sandbox's betting platform, the person signing in
# in headless Chromium.
if(TARGET zelmoro_member AND TARGET zelmoro_platform_test_support)
    add_executable(zelmoro_ui_platform_account_tests
        ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/test_window_platform_account.cpp)
    target_link_libraries(zelmoro_ui_platform_account_tests
        PRIVATE zelmoro_ui_test_support zelmoro_platform_test_support)
    add_test(NAME zelmoro_ui_platform_account_tests COMMAND zelmoro_ui_platform_account_tests)
    set_tests_properties(zelmoro_ui_platform_account_tests PROPERTIES
        TIMEOUT 600 LABELS "ui;browser;e2e" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
