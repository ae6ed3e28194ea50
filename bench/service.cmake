# The reference service under load: search latency percentiles and requests per second (bench/service.sh).
add_executable(service_bench ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
target_link_libraries(service_bench PRIVATE mihuotong_config PkgConfig::HTTPLIB CLI11::CLI11 Threads::Threads)
