bw_add_test(test_profile_sweeps ${CMAKE_CURRENT_LIST_DIR}/test_profile_sweeps.cpp)
bw_add_test(test_stored_profile_reads ${CMAKE_CURRENT_LIST_DIR}/test_stored_profile_reads.cpp)
