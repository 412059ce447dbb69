# Profile rows, insert records, ids and the write operations on them.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile_rows.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_rows.cpp
)
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile_id.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_id.cpp
)
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile_store.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_store.cpp
)
