# The typed failures and outcome records shared across subsystems.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_exception.h
    ${CMAKE_CURRENT_LIST_DIR}/app_exception.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_start_outcomes.h
    ${CMAKE_CURRENT_LIST_DIR}/core_start_outcomes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apply_outcomes.h
    ${CMAKE_CURRENT_LIST_DIR}/apply_outcomes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_outcomes.h
    ${CMAKE_CURRENT_LIST_DIR}/vault_outcomes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_outcomes.h
    ${CMAKE_CURRENT_LIST_DIR}/service_outcomes.cpp
)
# The start-up step record that failure reports name.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/startup_stage_record.h
    ${CMAKE_CURRENT_LIST_DIR}/startup_stage_record.cpp
)
