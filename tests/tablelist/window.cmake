# The window buttons, the close question, the drag and the usage box: in process on the offscreen platform,
# and end to end with the real program and the reference service under Xvfb.
add_executable(window_test window_test.cpp)
set_target_properties(window_test PROPERTIES AUTOMOC ON)
target_link_libraries(window_test PRIVATE tablelist Qt5::Test)
add_test(NAME window_test COMMAND window_test)
set_tests_properties(window_test PROPERTIES ENVIRONMENT "${MIHUOTONG_TEST_ENV}" TIMEOUT 120)
