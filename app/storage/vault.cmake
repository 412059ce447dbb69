# Persistent vault sidecars, the profile files and their atomic replace,
# validation of a new document through the core, and the encrypted save.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/time_budget.h
    ${CMAKE_CURRENT_LIST_DIR}/time_budget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bounded_file_collection.h
    ${CMAKE_CURRENT_LIST_DIR}/bounded_file_collection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_sidecar.h
    ${CMAKE_CURRENT_LIST_DIR}/vault_sidecar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sidecar_commit.h
    ${CMAKE_CURRENT_LIST_DIR}/sidecar_commit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_files.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/managed_config_classifier.h
    ${CMAKE_CURRENT_LIST_DIR}/managed_config_classifier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_validation.h
    ${CMAKE_CURRENT_LIST_DIR}/core_validation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fetch_commit_host.h
    ${CMAKE_CURRENT_LIST_DIR}/secure_profile_store.h
    ${CMAKE_CURRENT_LIST_DIR}/secure_profile_store.cpp
)
