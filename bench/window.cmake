# The main window: cold start to the window shown, filling the table, memory and threads over many search
# cycles. Run bench/window.sh.
add_executable(window_start ${CMAKE_CURRENT_LIST_DIR}/window_start.cpp ${PROJECT_SOURCE_DIR}/resources/ico_win_rc.qrc)
set_target_properties(window_start PROPERTIES AUTORCC ON)
target_link_libraries(window_start PRIVATE tablelist)

add_executable(window_fill_bench ${CMAKE_CURRENT_LIST_DIR}/window_fill_bench.cpp)
target_include_directories(window_fill_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/tablelist)
target_link_libraries(window_fill_bench PRIVATE tablelist Qt5::Test benchmark::benchmark)

add_executable(window_cycles ${CMAKE_CURRENT_LIST_DIR}/window_cycles.cpp)
target_link_libraries(window_cycles PRIVATE tablelist test_support Qt5::Test)
