# mihuotong-service as a gateway in front of the loopback fakes of the platforms' APIs: the window's search
# cycle, the gateway's own cost per conversion, and its memory over many searches (bench/gateway.sh).
add_executable(gateway_bench ${CMAKE_CURRENT_LIST_DIR}/gateway_bench.cpp)
target_link_libraries(gateway_bench PRIVATE getdata union_fakes test_certificates test_support mihuotong_config
                      PkgConfig::HTTPLIB CLI11::CLI11 Threads::Threads)
target_compile_definitions(gateway_bench PRIVATE MIHUOTONG_SERVICE_PATH="$<TARGET_FILE:mihuotong-service>")
add_dependencies(gateway_bench mihuotong-service)
