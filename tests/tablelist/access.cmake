# The real program under Xvfb in a D-Bus session with the accessibility bus, against the reference service on
# its built-in address: what a screen reader reads and a keyboard user does, and pinyin typed through fcitx5
# and through ibus (each skipped, with the reason, where that input method cannot run).
set(E2E_ACCESS_ENV ${MIHUOTONG_TEST_ENV};QT_QPA_PLATFORM=xcb)
add_test(NAME e2e_access
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e_access.sh $<TARGET_FILE:mihuotong>
                 $<TARGET_FILE:mihuotong-service> ${CMAKE_CURRENT_BINARY_DIR}/e2e_access)
foreach(im fcitx5 ibus)
  add_test(NAME e2e_pinyin_${im}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e_pinyin.sh ${im} $<TARGET_FILE:mihuotong>
                   $<TARGET_FILE:mihuotong-service> ${CMAKE_CURRENT_BINARY_DIR}/e2e_pinyin_${im})
endforeach()
set_tests_properties(e2e_access e2e_pinyin_fcitx5 e2e_pinyin_ibus PROPERTIES ENVIRONMENT "${E2E_ACCESS_ENV}"
                     RESOURCE_LOCK service_18600 TIMEOUT 300 SKIP_RETURN_CODE 77)
