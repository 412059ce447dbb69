bw_add_test(test_common_dialog ${CMAKE_CURRENT_LIST_DIR}/test_common_dialog.cpp)
target_compile_definitions(test_common_dialog PRIVATE BW_CONTROLS_QML_DIR="${PROJECT_SOURCE_DIR}/app/controls")
