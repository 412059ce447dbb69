bw_add_test(test_migration_data ${CMAKE_CURRENT_LIST_DIR}/test_migration_data.cpp)
