# Whether an apply that is not forced has anything to do.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/setup_state_check.h
    ${CMAKE_CURRENT_LIST_DIR}/setup_state_check.cpp
)
