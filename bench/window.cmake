# The main window: start-up beside a bare Qt window, filling the table, memory and threads over many search
# cycles. Run bench/window.sh.
pkg_check_modules(XCB_DAMAGE REQUIRED IMPORTED_TARGET xcb xcb-damage)

# Starts a window program and times its window's map and first drawing as the X server sees them.
add_executable(window_map ${CMAKE_CURRENT_LIST_DIR}/window_map.cpp)
target_link_libraries(window_map PRIVATE PkgConfig::XCB_DAMAGE)

add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt5::Widgets)

add_executable(window_fill_bench ${CMAKE_CURRENT_LIST_DIR}/window_fill_bench.cpp)
target_include_directories(window_fill_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/tablelist)
target_link_libraries(window_fill_bench PRIVATE tablelist Qt5::Test benchmark::benchmark)

add_executable(window_cycles ${CMAKE_CURRENT_LIST_DIR}/window_cycles.cpp)
target_link_libraries(window_cycles PRIVATE tablelist test_support Qt5::Test)
