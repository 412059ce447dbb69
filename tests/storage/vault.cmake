bw_add_test(test_vault_sidecar ${CMAKE_CURRENT_LIST_DIR}/test_vault_sidecar.cpp)
bw_add_test(test_profile_files ${CMAKE_CURRENT_LIST_DIR}/test_profile_files.cpp)
bw_add_test(test_managed_config_classifier ${CMAKE_CURRENT_LIST_DIR}/test_managed_config_classifier.cpp)
