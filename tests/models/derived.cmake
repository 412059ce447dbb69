bw_add_test(test_derived_providers ${CMAKE_CURRENT_LIST_DIR}/test_derived_providers.cpp)
bw_add_test(test_shared_helpers ${CMAKE_CURRENT_LIST_DIR}/test_shared_helpers.cpp)
bw_add_test(test_color_scheme ${CMAKE_CURRENT_LIST_DIR}/test_color_scheme.cpp)
