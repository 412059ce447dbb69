bw_add_test(test_migration_import ${CMAKE_CURRENT_LIST_DIR}/test_migration_import.cpp)
