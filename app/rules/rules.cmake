# Address checks shared by the rule editors and the rule records.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ip_address.h
    ${CMAKE_CURRENT_LIST_DIR}/ip_address.cpp
)
