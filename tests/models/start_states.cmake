bw_add_test(test_start_states ${CMAKE_CURRENT_LIST_DIR}/test_start_states.cpp)
