# Storing the data migration's rows and configuration.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/migration_import.h
    ${CMAKE_CURRENT_LIST_DIR}/migration_import.cpp
)
