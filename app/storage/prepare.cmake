target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/prepare_for_core_read.h
    ${CMAKE_CURRENT_LIST_DIR}/prepare_for_core_read.cpp)
