# The reference service under load: search latency percentiles and requests per second (bench/service.sh),
# and many clients at once (bench/service_clients.sh).
add_executable(service_bench ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
target_link_libraries(service_bench PRIVATE mihuotong_config PkgConfig::HTTPLIB CLI11::CLI11 Threads::Threads)
add_executable(service_clients ${CMAKE_CURRENT_LIST_DIR}/service_clients.cpp)
target_link_libraries(service_clients PRIVATE mihuotong_config Boost::headers CLI11::CLI11 Threads::Threads)
