# The real program under Xvfb in a D-Bus session with the accessibility bus, against the reference service on
# its built-in address: what a screen reader reads and a keyboard user does, and pinyin typed through fcitx5
# (skipped, with the reason, where fcitx5 cannot run).
foreach(name e2e_access e2e_pinyin)
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh $<TARGET_FILE:mihuotong>
                   $<TARGET_FILE:mihuotong-service> ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${MIHUOTONG_TEST_ENV};QT_QPA_PLATFORM=xcb"
                       RESOURCE_LOCK service_18600 TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
