# Removal of a profile's files, the bounded sweeps of plaintext and hand-off
# residue, and the file seam they run on.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sweep_file_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/sweep_file_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_sweeps.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_sweeps.cpp
)
# The read side of stored profiles and the clean-up at the end of an apply.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/stored_profile_reads.h
    ${CMAKE_CURRENT_LIST_DIR}/stored_profile_reads.cpp
)
# The producers of the ready slot's sealed packs.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ready_pack_producers.h
    ${CMAKE_CURRENT_LIST_DIR}/ready_pack_producers.cpp
)
