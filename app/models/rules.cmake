# Rule records, the configuration injections and the core's proxy records.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/parsed_rule.h
    ${CMAKE_CURRENT_LIST_DIR}/parsed_rule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/user_rule.h
    ${CMAKE_CURRENT_LIST_DIR}/user_rule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rule_compile.h
    ${CMAKE_CURRENT_LIST_DIR}/rule_compile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal_network.h
    ${CMAKE_CURRENT_LIST_DIR}/internal_network.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_injections.h
    ${CMAKE_CURRENT_LIST_DIR}/config_injections.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_proxies.h
    ${CMAKE_CURRENT_LIST_DIR}/core_proxies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/group_states.h
    ${CMAKE_CURRENT_LIST_DIR}/service_load.h
)
