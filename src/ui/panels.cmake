# The status line, strategy panel, records panel, balls and history window.
target_sources(zelmoro_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/balls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_canvas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_table_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strategy_hints.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strategy_panel.cpp)
