# The data migration's records and route choice.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/migration_data.h
    ${CMAKE_CURRENT_LIST_DIR}/migration_data.cpp
)
