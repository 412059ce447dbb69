# The secret that guards the core's external controller.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/controller_secret.h
    ${CMAKE_CURRENT_LIST_DIR}/controller_secret.cpp
)
