# Typed core operations, the core's records, its pushed events and the delay records.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/core_client.h
    ${CMAKE_CURRENT_LIST_DIR}/core_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_event_bus.h
    ${CMAKE_CURRENT_LIST_DIR}/core_event_bus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_event_handlers.h
    ${CMAKE_CURRENT_LIST_DIR}/core_event_handlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_records.h
    ${CMAKE_CURRENT_LIST_DIR}/core_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delay_records.h
    ${CMAKE_CURRENT_LIST_DIR}/delay_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/warning_gate.h
    ${CMAKE_CURRENT_LIST_DIR}/warning_gate.cpp
)
