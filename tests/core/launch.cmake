bw_add_test(test_core_launch ${CMAKE_CURRENT_LIST_DIR}/test_core_launch.cpp)
add_dependencies(test_core_launch brindlewave_core)
target_compile_definitions(test_core_launch PRIVATE BW_CORE_PROGRAM="$<TARGET_FILE:brindlewave_core>")

bw_add_test(test_standin_core ${CMAKE_CURRENT_LIST_DIR}/test_standin_core.cpp)
add_dependencies(test_standin_core brindlewave_core)
target_compile_definitions(test_standin_core PRIVATE BW_CORE_PROGRAM="$<TARGET_FILE:brindlewave_core>")

bw_add_test(test_helper_client ${CMAKE_CURRENT_LIST_DIR}/test_helper_client.cpp)
target_link_libraries(test_helper_client PRIVATE helper_lib)
add_dependencies(test_helper_client brindlewave_core)
target_compile_definitions(test_helper_client PRIVATE BW_CORE_PROGRAM="$<TARGET_FILE:brindlewave_core>")
