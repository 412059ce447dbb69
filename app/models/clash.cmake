# The core configuration model and the profile records.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/clash_config.h
    ${CMAKE_CURRENT_LIST_DIR}/clash_config.cpp
)
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile.h
    ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
)
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile_states.h
)
