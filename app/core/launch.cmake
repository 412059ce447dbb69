target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/core_launch.h
    ${CMAKE_CURRENT_LIST_DIR}/core_launch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helper_client.h
    ${CMAKE_CURRENT_LIST_DIR}/helper_client.cpp
)
