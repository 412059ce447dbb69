# The layer check (cmake/CheckLayerIncludes.cmake) on throw-away app trees:
# each case writes one file with one include into app/controls/ and runs the
# check the build runs, in the real layer order. A control may include the
# layers below it (platform, models, l10n) and itself; every other folder is
# refused, however the include is spelled. Called with -DCHECK, -DSUBSYSTEMS
# (cmake/Subsystems.cmake) and -DWORK (a scratch folder).
include("${SUBSYSTEMS}")
list(JOIN BW_SUBSYSTEMS "," layers)

# file under controls/ | include line | refused
set(cases
    "a.cpp|#include \"pages/home/tools_page.h\"|1"
    "a.h|#  include <settings/port_settings.h>|1"
    "a.cpp|#include \"shell/start_gate.h\"|1"
    "a.cpp|#include \"account/format_bytes.h\"|1"
    "a.cpp|#include \"core/page_feedback.h\"|1"
    "a.cpp|#include \"storage/db/app_database.h\"|1"
    "a.cpp|#include \"../rules/connection_row_texts.h\"|1"
    "a.cpp|#include \"app_entry.h\"|1"
    "deeper/a.cpp|#include \"api/api_client.h\"|1"
    "a.cpp|#include \"models/state/global_state.h\"|0"
    "a.cpp|#include \"platform/placeholder.h\"|0"
    "a.cpp|#include \"l10n/l10n.h\"|0"
    "a.cpp|#include \"controls/page_text.h\"|0"
    "a.cpp|#include \"../controls/page_text.h\"|0"
    "a.cpp|#include \"emoji_table.inc\"|0"
    "a.cpp|#include <QQuickItem>|0"
    "a.cpp|#include \"moc_a.cpp\"|0")

set(failures "")
foreach(row IN LISTS cases)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 file)
    list(GET row 1 line)
    list(GET row 2 refused)
    set(root "${WORK}/app")
    file(REMOVE_RECURSE "${WORK}")
    file(WRITE "${root}/app_entry.h" "#pragma once\n")
    file(WRITE "${root}/controls/emoji_table.inc" "\n")
    file(WRITE "${root}/controls/${file}" "// a control\n${line}\n\nint answer() { return 42; }\n")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}" "-DLAYERS=${layers}" "-DFOLDERS=controls" -P "${CHECK}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(refused AND rc EQUAL 0)
        list(APPEND failures "let through: controls/${file}: ${line}")
    elseif(NOT refused AND NOT rc EQUAL 0)
        list(APPEND failures "refused: controls/${file}: ${line}\n${err}")
    elseif(refused)
        string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
        string(FIND "${err}" "controls/${file}: ${header}" at)
        if(at LESS 0)
            list(APPEND failures "refused without naming controls/${file}: ${header}:\n${err}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
