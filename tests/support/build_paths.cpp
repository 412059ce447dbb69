/*
 * Turns path macros defined by the build into strings; each must be a string literal, since
 * QStringLiteral joins it to the suffix beside it at compile time.
 */
#include "support/build_paths.h"

namespace bw::test {

QString qmlModuleDir()
{
    return QStringLiteral(BW_QML_MODULE_DIR "/Brindlewave");
}

QString coreProgram()
{
    return QStringLiteral(BW_CORE_PROGRAM);
}

QString serviceProgram()
{
    return QStringLiteral(BW_SERVICE_PROGRAM);
}

QString macosToolDir()
{
    return QStringLiteral(BW_TEST_MACOS_TOOL_DIR);
}

QString secretsProgram()
{
    return QStringLiteral(BW_SECRETS_PROGRAM);
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(BW_SOURCE_DIR "/") + relative;
}

} // namespace bw::test
