# The application state and its providers.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/platform_ui.h
    ${CMAKE_CURRENT_LIST_DIR}/app_state_providers.h
    ${CMAKE_CURRENT_LIST_DIR}/app_state.h
    ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
)
