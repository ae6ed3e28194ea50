# The window buttons, the close question, the drag and the usage box: in process on the offscreen platform,
# and end to end with the real program and the reference service under Xvfb.
add_executable(window_test window_test.cpp)
set_target_properties(window_test PROPERTIES AUTOMOC ON)
target_link_libraries(window_test PRIVATE tablelist test_widgets Qt5::Test)
mihuotong_program_test(window_test 120)

# The real program under Xvfb with openbox; it needs the service on its built-in address, which other
# end-to-end tests use as well. The program needs the X server, not the offscreen platform.
add_test(NAME e2e_window
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e_window.sh $<TARGET_FILE:mihuotong> $<TARGET_FILE:mihuotong-service>
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e_window)
set_tests_properties(e2e_window PROPERTIES ENVIRONMENT "${MIHUOTONG_TEST_ENV};QT_QPA_PLATFORM=xcb"
                     RESOURCE_LOCK service_18600 TIMEOUT 180)

# The window on a 2x screen: an X server at 192 dpi, the program's high-DPI attributes.
# tests/support/xvfb_dpi.sh runs both.
find_program(XVFB_RUN xvfb-run REQUIRED)
find_program(XRDB xrdb REQUIRED)
add_executable(hidpi_test hidpi_test.cpp)
set_target_properties(hidpi_test PROPERTIES AUTOMOC ON)
target_include_directories(hidpi_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(hidpi_test PRIVATE ZBARIMG_PATH="${ZBARIMG}")
target_link_libraries(hidpi_test PRIVATE tablelist_internals test_widgets Qt5::Test)
add_test(NAME hidpi_test COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb_dpi.sh 192 timeout 60 $<TARGET_FILE:hidpi_test>)
# No GLX integration: the widgets draw without GL, and Mesa's software driver that it loads keeps an allocation
# LeakSanitizer reports once the driver is unloaded, when no suppression can name it.
set_tests_properties(hidpi_test PROPERTIES ENVIRONMENT "${MIHUOTONG_TEST_ENV};QT_QPA_PLATFORM=xcb;QT_XCB_GL_INTEGRATION=none"
                     TIMEOUT 120)
