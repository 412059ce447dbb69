# The derived state providers, the colour scheme, the global state and the
# shared helpers around them.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_state_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/app_state_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/color_scheme.h
    ${CMAKE_CURRENT_LIST_DIR}/color_scheme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/derived_states.h
    ${CMAKE_CURRENT_LIST_DIR}/derived_providers.h
    ${CMAKE_CURRENT_LIST_DIR}/derived_providers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/global_state.h
    ${CMAKE_CURRENT_LIST_DIR}/global_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loading_indicators.h
    ${CMAKE_CURRENT_LIST_DIR}/loading_indicators.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shared_helpers.h
    ${CMAKE_CURRENT_LIST_DIR}/shared_helpers.cpp
)
