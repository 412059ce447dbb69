# The app configuration and its settings records, and the debounced calls.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_setting_props.h
    ${CMAKE_CURRENT_LIST_DIR}/hot_key_action.h
    ${CMAKE_CURRENT_LIST_DIR}/network_props.h
    ${CMAKE_CURRENT_LIST_DIR}/proxies_style_props.h
    ${CMAKE_CURRENT_LIST_DIR}/theme_props.h
    ${CMAKE_CURRENT_LIST_DIR}/vpn_props.h
    ${CMAKE_CURRENT_LIST_DIR}/window_props.h
    ${CMAKE_CURRENT_LIST_DIR}/settings_props.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config.h
    ${CMAKE_CURRENT_LIST_DIR}/config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_providers.h
    ${CMAKE_CURRENT_LIST_DIR}/settings_providers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/debouncer.h
    ${CMAKE_CURRENT_LIST_DIR}/debouncer.cpp
)
