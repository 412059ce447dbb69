# Start states of long-lived services and the small operations kept with the
# shared models.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/single_instance_lock.h
    ${CMAKE_CURRENT_LIST_DIR}/single_instance_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/install_gate.h
    ${CMAKE_CURRENT_LIST_DIR}/install_gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/macos_admin_state.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_read_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_read_ops.cpp
)
