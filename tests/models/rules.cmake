bw_add_test(test_rule_records ${CMAKE_CURRENT_LIST_DIR}/test_rule_records.cpp)
bw_add_test(test_core_proxies ${CMAKE_CURRENT_LIST_DIR}/test_core_proxies.cpp)
