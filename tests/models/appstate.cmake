bw_add_test(test_app_state ${CMAKE_CURRENT_LIST_DIR}/test_app_state.cpp)
bw_add_test(test_app_state_seeds ${CMAKE_CURRENT_LIST_DIR}/test_app_state_seeds.cpp)
