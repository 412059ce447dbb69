bw_add_test(test_profile_id ${CMAKE_CURRENT_LIST_DIR}/test_profile_id.cpp)
bw_add_test(test_profile_store ${CMAKE_CURRENT_LIST_DIR}/test_profile_store.cpp)
