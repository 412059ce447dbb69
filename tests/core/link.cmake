bw_add_test(test_core_link ${CMAKE_CURRENT_LIST_DIR}/test_core_link.cpp)
bw_add_test(test_core_framing ${CMAKE_CURRENT_LIST_DIR}/test_core_framing.cpp)
bw_add_test(test_core_health ${CMAKE_CURRENT_LIST_DIR}/test_core_health.cpp)
bw_add_test(test_app_directories ${CMAKE_CURRENT_LIST_DIR}/test_app_directories.cpp)
