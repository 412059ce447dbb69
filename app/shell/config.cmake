# The stored configuration in the preferences store.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/config_preferences.h
    ${CMAKE_CURRENT_LIST_DIR}/config_preferences.cpp
)
