# The affiliate service client: its own CPU cost per request (bench/client.sh).
add_executable(client_cost ${CMAKE_CURRENT_LIST_DIR}/client_cost.cpp)
target_link_libraries(client_cost PRIVATE getdata test_support benchmark::benchmark)
