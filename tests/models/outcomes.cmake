bw_add_test(test_outcomes ${CMAKE_CURRENT_LIST_DIR}/test_outcomes.cpp)
