bw_add_test(test_storage_key ${CMAKE_CURRENT_LIST_DIR}/test_storage_key.cpp)
bw_add_test(test_profile_owner_lock ${CMAKE_CURRENT_LIST_DIR}/test_profile_owner_lock.cpp)
bw_add_test(test_legacy_plaintext_io ${CMAKE_CURRENT_LIST_DIR}/test_legacy_plaintext_io.cpp)
bw_add_test(test_managed_temp ${CMAKE_CURRENT_LIST_DIR}/test_managed_temp.cpp)
