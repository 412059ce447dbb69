# The system proxy's bypass-list merge, which the data migration also uses.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/bypass_domains.h
    ${CMAKE_CURRENT_LIST_DIR}/bypass_domains.cpp
)
