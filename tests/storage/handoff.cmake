bw_add_test(test_storage_key ${CMAKE_CURRENT_LIST_DIR}/test_storage_key.cpp)
bw_add_test(test_profile_owner_lock ${CMAKE_CURRENT_LIST_DIR}/test_profile_owner_lock.cpp)
