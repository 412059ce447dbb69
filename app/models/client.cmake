# Reading the connections the core reports.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tracker_info.cpp
)
