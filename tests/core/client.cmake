bw_add_test(test_core_client ${CMAKE_CURRENT_LIST_DIR}/test_core_client.cpp)
bw_add_test(test_core_events ${CMAKE_CURRENT_LIST_DIR}/test_core_events.cpp)
bw_add_test(test_delay_records ${CMAKE_CURRENT_LIST_DIR}/test_delay_records.cpp)
