# The colour roles for QML.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_colors.h
    ${CMAKE_CURRENT_LIST_DIR}/app_colors.cpp
)
