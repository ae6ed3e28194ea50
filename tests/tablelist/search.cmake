# The main window's construction and its search cycle.
add_executable(search_window_test search_window_test.cpp search_test_util.h
               ${PROJECT_SOURCE_DIR}/resources/ico_win_rc.qrc)
set_target_properties(search_window_test PROPERTIES AUTOMOC ON AUTORCC ON)
target_link_libraries(search_window_test PRIVATE tablelist Qt5::Test)
add_test(NAME search_window_test COMMAND search_window_test)
set_tests_properties(search_window_test PROPERTIES ENVIRONMENT "${MIHUOTONG_TEST_ENV}" TIMEOUT 60)
