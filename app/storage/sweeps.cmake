# Removal of a profile's files, the bounded sweeps of plaintext and hand-off
# residue, and the file seam they run on.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sweep_file_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/sweep_file_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_sweeps.h
    ${CMAKE_CURRENT_LIST_DIR}/profile_sweeps.cpp
)
