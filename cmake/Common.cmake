# Warnings and Qt safety defines every target of ours links.
add_library(bw_common INTERFACE)
target_compile_options(bw_common INTERFACE
    -Wall -Wextra -Wno-missing-field-initializers
    $<$<CONFIG:Debug>:-Werror>
)
target_compile_definitions(bw_common INTERFACE
    QT_NO_CAST_FROM_BYTEARRAY
    QT_STRICT_ITERATORS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
)
# Undefined behaviour halts like an address error, so no report scrolls past
# in a passing test. clang 14's function check cannot compile some of our
# coroutine files ("Cannot represent a difference across sections"), so it
# stays off.
if(BW_WITH_ASAN OR BW_FUZZ)
    target_compile_options(bw_common INTERFACE
        -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    target_link_options(bw_common INTERFACE -fsanitize=address,undefined)
endif()
if(BW_FUZZ)
    target_compile_options(bw_common INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Smaller debug info keeps ccache and the link fast; enough for backtraces.
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1" CACHE STRING "" FORCE)

# Precompiled headers: the standard library, Qt Core, QCoro and JSON headers
# nearly every file includes, parsed once per target instead of once per
# file. Only headers from outside the project, which change when the system
# does: a project header here would make every file of the target recompile
# whenever it changes. clang leaves the time out of the header, so ccache can
# reuse it, and cmake/ccache-launch makes its path relative, so a clone in
# another folder hits too.
set(BW_PCH_CORE
    <algorithm> <chrono> <functional> <map> <memory> <optional> <stdexcept> <utility> <variant> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
    <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
    <qcoro/qcorotask.h> <nlohmann/json.hpp>)
# The QML glue and the compiled QML add the QML engine's headers.
set(BW_PCH_QML ${BW_PCH_CORE} <QQmlEngine> <QtQml/qqmlprivate.h> <QtQml/qjsvalue.h> <QtQml/qqmlcomponent.h>
    <QtQml/qqmlcontext.h>)
# The tests add GoogleTest and the Qt classes their fixtures use.
set(BW_PCH_TESTS ${BW_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h> <QSignalSpy> <QTemporaryDir> <QTcpServer>
    <QTcpSocket> <QProcess>)
# Off by default: a precompiled header names the absolute path of the header
# it was made from, so a clone in another folder that takes it from ccache
# fails ("malformed or corrupted AST file") once the folder that first built
# it is gone, which is how CI's clones meet a developer's cache.
option(BW_PCH "Precompile the common outside headers" OFF)
if(BW_PCH)
    target_compile_options(bw_common INTERFACE -Xclang -fno-pch-timestamp)
endif()

# bw_precompile(<target> <headers...>): the target's own precompiled header.
function(bw_precompile target)
    if(BW_PCH)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# bw_reuse_precompiled(<target> <from>): compiles the target's files with the
# header of <from>, whose compile options and defines it shares.
function(bw_reuse_precompiled target from)
    if(BW_PCH)
        target_precompile_headers(${target} REUSE_FROM ${from})
    endif()
endfunction()
