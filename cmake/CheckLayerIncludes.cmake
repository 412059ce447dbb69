cmake_minimum_required(VERSION 3.25)
# Fails when a file of a checked folder includes a folder that stands after
# it in the layer order. Called with -DROOT (the app folder), -DLAYERS (the
# subsystem folders in layer order, as cmake/Subsystems.cmake lists them) and
# -DFOLDERS (the folders to check), both lists joined with ";" or ",".
#
# Each file on disk under ROOT/<folder> is read, whether a CMakeLists names it
# or not. A quoted or angled include whose first part names a subsystem folder
# must name the folder itself or one before it; "../" is resolved against the
# including file first, and a bare name that is not beside the file but at
# ROOT (app_entry.h, the composition root) is refused too.
string(REPLACE "," ";" layers "${LAYERS}")
string(REPLACE "," ";" folders "${FOLDERS}")
set(bad "")
foreach(folder IN LISTS folders)
    list(FIND layers "${folder}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${folder} is no subsystem folder of the layer order")
    endif()
    set(allowed "${folder}")
    if(at GREATER 0)
        math(EXPR last "${at} - 1")
        foreach(i RANGE ${last})
            list(GET layers ${i} below)
            list(APPEND allowed "${below}")
        endforeach()
    endif()
    list(JOIN allowed ", " allowed_text)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp"
         "${ROOT}/${folder}/*.inc")
    foreach(f IN LISTS files)
        get_filename_component(dir "${f}" DIRECTORY)
        file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
            set(path "${header}")
            if(header MATCHES "^\\.\\./")
                get_filename_component(resolved "${dir}/${header}" ABSOLUTE)
                file(RELATIVE_PATH path "${ROOT}" "${resolved}")
            elseif(NOT header MATCHES "/")
                if(NOT EXISTS "${dir}/${header}" AND EXISTS "${ROOT}/${header}")
                    list(APPEND bad "${f}: ${header} (the app's root)")
                endif()
                continue()
            endif()
            string(REGEX REPLACE "/.*" "" top "${path}")
            if(top IN_LIST layers AND NOT top IN_LIST allowed)
                list(APPEND bad "${f}: ${header} (${folder} may include ${allowed_text})")
            endif()
        endforeach()
    endforeach()
endforeach()
if(bad)
    list(JOIN bad "\n  " text)
    string(REPLACE "${ROOT}/" "" text "${text}")
    message(FATAL_ERROR "These includes run up the layer order (cmake/Subsystems.cmake):\n  ${text}")
endif()
