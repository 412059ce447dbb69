bw_add_test(test_delay_records ${CMAKE_CURRENT_LIST_DIR}/test_delay_records.cpp)
