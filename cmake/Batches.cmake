# Compiling in batches: one compile includes several source files, so the
# headers and templates they share are parsed and instantiated once per batch
# instead of once per file (a batch of ten test files compiles about four
# times faster than the ten one by one). The files of a batch share one
# translation unit: the names a source file keeps to itself (an anonymous
# namespace, a static function) must differ from those of the other files of
# its batch.
#
# A batch is a file under the build folder that includes its sources by their
# path relative to itself, so that no compile names a folder of this checkout
# and a clone elsewhere finds it in the compiler cache (CMake's own unity
# build includes absolute paths).

# bw_write_batches(<out> <dir> <prefix> <size> <sources...>): writes the
# batches of the sources as <dir>/<prefix>_<n>.cpp, about <size> files to a
# batch, and sets <out> to their paths. A file's batch follows from a hash of
# its path, over a number of batches that is a power of two: a file added
# later joins one batch and changes no other, and when a folder grows past a
# power of two each batch splits in two, so files that were apart stay apart.
# A name that collides is then always one of the file added or changed.
function(bw_write_batches out dir prefix size)
    set(sources ${ARGN})
    list(LENGTH sources count)
    math(EXPR wanted "(${count} + ${size} - 1) / ${size}")
    set(batches 1)
    while(batches LESS wanted)
        math(EXPR batches "${batches} * 2")
    endwhile()
    foreach(src IN LISTS sources)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
        if(rel MATCHES "^\\.\\.")
            file(RELATIVE_PATH rel "${PROJECT_BINARY_DIR}" "${src}")
        endif()
        string(MD5 hash "${rel}")
        string(SUBSTRING "${hash}" 0 7 hash)
        math(EXPR batch "0x${hash} % ${batches}")
        list(APPEND members_${batch} "${src}")
    endforeach()
    set(files "")
    math(EXPR last "${batches} - 1")
    foreach(batch RANGE ${last})
        if(NOT members_${batch})
            continue()
        endif()
        list(SORT members_${batch})
        set(content "")
        foreach(src IN LISTS members_${batch})
            file(RELATIVE_PATH rel "${dir}" "${src}")
            string(APPEND content "#include \"${rel}\"\n")
        endforeach()
        set(file "${dir}/${prefix}_${batch}.cpp")
        # Written only when it changes, so a configure does not rebuild.
        file(CONFIGURE OUTPUT "${file}" CONTENT "// Compiled together: ${prefix}\n${content}" @ONLY)
        list(APPEND files "${file}")
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# bw_batch_target(<target> <size>): compiles the target's C++ sources in
# batches of the files of one subsystem folder (the first folder under the
# target's own, or under the build folder for generated files), about <size>
# to a batch. The sources
# stay on the target (moc and the IDE still see them) but are compiled only
# through their batch. A source with SKIP_BATCH set compiles alone.
option(BW_BATCHES "Compile the app and the tests in batches" ON)
function(bw_batch_target target size)
    if(NOT BW_BATCHES)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(by_folder "")
    foreach(src IN LISTS sources)
        # rcc's files each define the same file-local initializer.
        if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<" OR src MATCHES "/qrc_[^/]*$|qmltyperegistrations")
            continue()
        endif()
        get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${source_dir}")
        # A file with settings of its own (defines, options) compiles alone.
        set(own "")
        foreach(prop SKIP_BATCH COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
            get_source_file_property(value "${abs}" TARGET_DIRECTORY ${target} ${prop})
            if(value)
                set(own 1)
            endif()
        endforeach()
        if(own)
            continue()
        endif()
        file(RELATIVE_PATH inside "${source_dir}" "${abs}")
        if(inside MATCHES "^\\.\\.")
            file(RELATIVE_PATH inside "${PROJECT_BINARY_DIR}" "${abs}")
            set(base "${PROJECT_BINARY_DIR}")
        else()
            set(base "${source_dir}")
        endif()
        string(REGEX REPLACE "/.*" "" top "${inside}")
        set(folder "${base}/${top}")
        string(MAKE_C_IDENTIFIER "${folder}" id)
        if(NOT id IN_LIST by_folder)
            list(APPEND by_folder ${id})
            set(folder_${id} "${folder}")
        endif()
        list(APPEND files_${id} "${abs}")
    endforeach()
    set(dir "${CMAKE_BINARY_DIR}/batches/${target}")
    foreach(id IN LISTS by_folder)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${folder_${id}}")
        if(rel MATCHES "^\\.\\.")
            file(RELATIVE_PATH rel "${PROJECT_BINARY_DIR}" "${folder_${id}}")
        endif()
        string(MAKE_C_IDENTIFIER "${rel}" prefix)
        list(SORT files_${id})
        bw_write_batches(batches "${dir}" "${prefix}" ${size} ${files_${id}})
        set_source_files_properties(${files_${id}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE ${batches})
    endforeach()
endfunction()
