bw_add_test(test_app_database ${CMAKE_CURRENT_LIST_DIR}/test_app_database.cpp)
bw_add_test(test_database_guard ${CMAKE_CURRENT_LIST_DIR}/test_database_guard.cpp)
