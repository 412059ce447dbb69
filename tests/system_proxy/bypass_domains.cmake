bw_add_test(test_bypass_domains ${CMAKE_CURRENT_LIST_DIR}/test_bypass_domains.cpp)
