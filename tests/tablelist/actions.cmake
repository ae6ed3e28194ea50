# Result actions: thumbnails, tooltip and copy, QR codes, the row menu.
find_package(ZLIB REQUIRED)
find_program(ZBARIMG zbarimg REQUIRED)

function(mihuotong_actions_test name)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${name} PRIVATE
    ACTIONS_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures"
    ZBARIMG_PATH="${ZBARIMG}")
  target_link_libraries(${name} PRIVATE tablelist test_support test_widgets Qt5::Test ${ARGN})
  mihuotong_program_test(${name})
endfunction()

mihuotong_actions_test(actions_thumbnail_test tablelist_internals test_certificates ZLIB::ZLIB)
mihuotong_actions_test(actions_panel_test)
mihuotong_actions_test(qrc_test tablelist_internals)
mihuotong_actions_test(actions_menu_test tablelist_internals qr_read)

# The row menu end to end: the real program under Xvfb with openbox against a fake service on its built-in
# address (rows with and without a link, a javascript: link), driven by xdotool; the browser is a script that
# BROWSER names for xdg-open, the image viewer a desktop entry of the test's own, the clipboard read by xclip.
add_executable(e2e_menu_service e2e_menu_service.cpp)
target_link_libraries(e2e_menu_service PRIVATE test_support)
find_program(XCLIP xclip REQUIRED)
add_test(NAME e2e_menu
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e_menu.sh $<TARGET_FILE:mihuotong> $<TARGET_FILE:e2e_menu_service>
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e_menu)
set_tests_properties(e2e_menu PROPERTIES ENVIRONMENT "${MIHUOTONG_TEST_ENV};QT_QPA_PLATFORM=xcb"
                     RESOURCE_LOCK service_18600 TIMEOUT 240)

# The window by keyboard, through an input method and for a screen reader, in process.
mihuotong_actions_test(keyboard_access_test tablelist_internals)
