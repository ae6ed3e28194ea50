# Result actions: thumbnails, tooltip and copy, QR codes, the row menu.
find_package(ZLIB REQUIRED)
find_program(ZBARIMG zbarimg REQUIRED)
find_program(OPENSSL openssl REQUIRED)

function(mihuotong_actions_test name)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${name} PRIVATE
    ACTIONS_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures"
    ZBARIMG_PATH="${ZBARIMG}"
    OPENSSL_PATH="${OPENSSL}")
  target_link_libraries(${name} PRIVATE tablelist test_support Qt5::Test ${ARGN})
  mihuotong_program_test(${name})
endfunction()

mihuotong_actions_test(actions_thumbnail_test tablelist_internals ZLIB::ZLIB)
mihuotong_actions_test(actions_panel_test)
mihuotong_actions_test(qrc_test tablelist_internals)
mihuotong_actions_test(actions_menu_test tablelist_internals qr_read)
