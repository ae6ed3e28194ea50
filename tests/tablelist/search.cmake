# The main window's construction and its search cycle.
add_executable(search_window_test search_window_test.cpp search_test_util.h
               ${PROJECT_SOURCE_DIR}/resources/ico_win_rc.qrc)
set_target_properties(search_window_test PROPERTIES AUTOMOC ON AUTORCC ON)
target_link_libraries(search_window_test PRIVATE tablelist test_support test_widgets Qt5::Test)
mihuotong_program_test(search_window_test 60)

# Search cycles with the real workers against the loopback fake service.
add_executable(search_cycle_test search_cycle_test.cpp search_test_util.h)
set_target_properties(search_cycle_test PROPERTIES AUTOMOC ON)
target_link_libraries(search_cycle_test PRIVATE tablelist test_support test_widgets Qt5::Test)
mihuotong_program_test(search_cycle_test 120)

# The real program in a real X server against the reference service on its built-in address.
set(E2E_SEARCH_ENV ${MIHUOTONG_TEST_ENV})
list(FILTER E2E_SEARCH_ENV EXCLUDE REGEX "^QT_QPA_PLATFORM=")
list(APPEND E2E_SEARCH_ENV QT_QPA_PLATFORM=xcb)
add_test(NAME e2e_search
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_search.sh $<TARGET_FILE:mihuotong>
                 $<TARGET_FILE:mihuotong-service> ${CMAKE_CURRENT_BINARY_DIR}/e2e_search)
set_tests_properties(e2e_search PROPERTIES RESOURCE_LOCK service_18600 TIMEOUT 300 ENVIRONMENT "${E2E_SEARCH_ENV}")

# The same cycle with the service as a gateway to the five platforms' own affiliate APIs, their loopback fakes.
add_executable(e2e_union_fakes e2e_union_fakes.cpp)
target_link_libraries(e2e_union_fakes PRIVATE union_fakes test_certificates)
add_test(NAME e2e_gateway
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_gateway.sh $<TARGET_FILE:mihuotong>
                 $<TARGET_FILE:mihuotong-service> $<TARGET_FILE:e2e_union_fakes> ${CMAKE_CURRENT_BINARY_DIR}/e2e_gateway)
set_tests_properties(e2e_gateway PROPERTIES RESOURCE_LOCK service_18600 TIMEOUT 300
                     ENVIRONMENT "${MIHUOTONG_TEST_ENV};QT_QPA_PLATFORM=xcb")

# The HTTP library loaded on the first edit of the keyword box, and not before.
add_executable(http_warmup_test http_warmup_test.cpp)
set_target_properties(http_warmup_test PROPERTIES AUTOMOC ON)
target_link_libraries(http_warmup_test PRIVATE tablelist test_support test_widgets Qt5::Test)
mihuotong_program_test(http_warmup_test 60)

# A search with a libcurl that cannot serve: the program's loader finds a stand-in that is too old first.
add_executable(search_curl_refused_test search_curl_refused_test.cpp search_test_util.h)
set_target_properties(search_curl_refused_test PROPERTIES AUTOMOC ON)
target_link_libraries(search_curl_refused_test PRIVATE tablelist test_support test_widgets Qt5::Test)
add_dependencies(search_curl_refused_test curl_stand_ins)
mihuotong_program_test(search_curl_refused_test 60)
set_property(TEST search_curl_refused_test APPEND PROPERTY ENVIRONMENT
             LD_LIBRARY_PATH=${MIHUOTONG_CURL_STAND_INS}/too_old)

# The ThreadSanitizer canary (scripts/test --tsan): a deliberate race of a worker with its queued slot, which
# the job must report. Only in the ThreadSanitizer tree, where it passes only when the report names it.
if(MIHUOTONG_TSAN)
  add_executable(tsan_canary_test tsan_canary_test.cpp)
  set_target_properties(tsan_canary_test PROPERTIES AUTOMOC ON)
  target_link_libraries(tsan_canary_test PRIVATE tablelist Qt5::Test)
  add_dependencies(threads_tests tsan_canary_test)
  mihuotong_program_test(tsan_canary_test 120)
  set_tests_properties(tsan_canary_test PROPERTIES LABELS threads
                       PASS_REGULAR_EXPRESSION "SUMMARY: ThreadSanitizer: data race [^\n]*tsan_canary_test\\.cpp")
endif()
