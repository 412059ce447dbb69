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
# batches of the sources, in their order, as <dir>/<prefix>_<n>.cpp and sets
# <out> to their paths.
function(bw_write_batches out dir prefix size)
    set(sources ${ARGN})
    list(LENGTH sources count)
    set(files "")
    set(index 0)
    set(batch 0)
    set(content "")
    foreach(src IN LISTS sources)
        file(RELATIVE_PATH rel "${dir}" "${src}")
        string(APPEND content "#include \"${rel}\"\n")
        math(EXPR index "${index} + 1")
        math(EXPR full "${index} % ${size}")
        if(full EQUAL 0 OR index EQUAL count)
            set(file "${dir}/${prefix}_${batch}.cpp")
            # Written only when it changes, so a configure does not rebuild.
            file(CONFIGURE OUTPUT "${file}" CONTENT "// Compiled together: ${prefix}\n${content}" @ONLY)
            list(APPEND files "${file}")
            set(content "")
            math(EXPR batch "${batch} + 1")
        endif()
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# bw_batch_target(<target> <size>): compiles the target's C++ sources in
# batches of the files of one folder, at most <size> to a batch. The sources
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
        get_filename_component(folder "${abs}" DIRECTORY)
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
