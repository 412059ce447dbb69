# Start states of the failover manager and the API client, and the setup-state check.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/service_start_states.h
)
