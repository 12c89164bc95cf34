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
