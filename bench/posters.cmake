# Posters: drawing, encoding and memory. Run bench/posters.sh, which also times mihuotong-cli search --posters
# against the reference service.
add_executable(poster_bench ${CMAKE_CURRENT_LIST_DIR}/poster_bench.cpp)
target_include_directories(poster_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(poster_bench PRIVATE poster benchmark::benchmark)

# The memory of mihuotong-cli search --posters for rows whose thumbnails declare huge pictures. Run
# bench/poster_memory.sh.
add_executable(poster_memory ${CMAKE_CURRENT_LIST_DIR}/poster_memory.cpp)
target_link_libraries(poster_memory PRIVATE test_support Qt5::Gui ZLIB::ZLIB)
