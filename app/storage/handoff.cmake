# The storage key, the profile-owner lock, the plaintext files the core reads,
# and the sealed hand-off packs with their store.

# The constants of the storage key. Every installation of a build shares them,
# and files sealed under one value cannot be opened under another: keep them
# the same across versions that share stored data.
set(BW_STORAGE_SALT "bc23c53179a50dfd44fb0b09333be7b456813a7a92a0e6ede6aff1670eb91975"
    CACHE STRING "64 lower-case hex digits mixed into the storage key")
set(BW_STORAGE_INFO_LABEL "brindlewave-kdf-1" CACHE STRING "17-character label of the storage key")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/storage_key.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    "BW_STORAGE_SALT=\"${BW_STORAGE_SALT}\"" "BW_STORAGE_INFO_LABEL=\"${BW_STORAGE_INFO_LABEL}\"")

target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/shared_result.h
    ${CMAKE_CURRENT_LIST_DIR}/storage_error.h
    ${CMAKE_CURRENT_LIST_DIR}/storage_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_file_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/vault_file_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/random_hex.h
    ${CMAKE_CURRENT_LIST_DIR}/random_hex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sealed_blob.h
    ${CMAKE_CURRENT_LIST_DIR}/sealed_blob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage_key.h
    ${CMAKE_CURRENT_LIST_DIR}/storage_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_owner_lock.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_owner_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legacy_plaintext_io.h
    ${CMAKE_CURRENT_LIST_DIR}/legacy_plaintext_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/managed_temp.h
    ${CMAKE_CURRENT_LIST_DIR}/managed_temp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handoff_store.h
    ${CMAKE_CURRENT_LIST_DIR}/handoff_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handoff_pack.h
    ${CMAKE_CURRENT_LIST_DIR}/handoff_pack.cpp
)
