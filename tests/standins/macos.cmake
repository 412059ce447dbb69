# The macOS tool stand-ins, run through the real process runner. Included from
# tests/, so sources are named from this folder.
foreach(t test_macos_network test_macos_tools)
    bw_add_test(${t} "${CMAKE_CURRENT_LIST_DIR}/${t}.cpp")
    target_compile_definitions(${t} PRIVATE BW_TEST_MACOS_TOOL_DIR="$<TARGET_FILE_DIR:macos-fake>")
    add_dependencies(${t} macos-fake)
endforeach()
