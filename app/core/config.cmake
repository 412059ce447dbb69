# Saving the configuration when it changes.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/config_save_watch.h
    ${CMAKE_CURRENT_LIST_DIR}/config_save_watch.cpp
)
