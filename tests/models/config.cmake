bw_add_test(test_config ${CMAKE_CURRENT_LIST_DIR}/test_config.cpp)
bw_add_test(test_debouncer ${CMAKE_CURRENT_LIST_DIR}/test_debouncer.cpp)
