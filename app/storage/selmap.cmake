# Proxy selections that follow a fetched subscription's renames, and the copy
# of a fetch result for callers that joined a fetch in flight.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/selection_remap.h
    ${CMAKE_CURRENT_LIST_DIR}/selection_remap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/selected_map_migration.h
    ${CMAKE_CURRENT_LIST_DIR}/selected_map_migration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/joined_fetch_result.h
    ${CMAKE_CURRENT_LIST_DIR}/joined_fetch_result.cpp
)
