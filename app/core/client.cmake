# Typed core operations, the core's records, its pushed events and the delay records.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/delay_records.h
    ${CMAKE_CURRENT_LIST_DIR}/delay_records.cpp
)
