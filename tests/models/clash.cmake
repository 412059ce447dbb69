bw_add_test(test_clash_config ${CMAKE_CURRENT_LIST_DIR}/test_clash_config.cpp)
bw_add_test(test_profile ${CMAKE_CURRENT_LIST_DIR}/test_profile.cpp)
