# Result actions: a thumbnail click and a QR code. Run bench/actions.sh.
add_executable(actions_bench ${CMAKE_CURRENT_LIST_DIR}/actions_bench.cpp)
target_include_directories(actions_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/tablelist ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(actions_bench PRIVATE tablelist_internals test_support Qt5::Test benchmark::benchmark)
