# The affiliate service client: its own CPU cost per request (bench/client.sh) and its fuzz target
# (bench/fuzz.sh, which configures a clang build with MIHUOTONG_FUZZ=ON).
find_package(benchmark REQUIRED)

if(TARGET test_support)
  add_executable(client_cost ${CMAKE_CURRENT_LIST_DIR}/client_cost.cpp)
  target_link_libraries(client_cost PRIVATE getdata test_support benchmark::benchmark)
endif()

if(MIHUOTONG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MIHUOTONG_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # The library is instrumented for coverage so that the fuzzer sees its branches.
  set(fuzz_ignore -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz_ignore.txt)
  target_compile_options(getdata PRIVATE -fsanitize=fuzzer-no-link ${fuzz_ignore})
  add_executable(fuzz_answer ${CMAKE_CURRENT_LIST_DIR}/fuzz_answer.cpp)
  target_compile_options(fuzz_answer PRIVATE -fsanitize=fuzzer ${fuzz_ignore})
  target_link_options(fuzz_answer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_answer PRIVATE getdata)
endif()
