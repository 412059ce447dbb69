/*
 * Tries the three places for the core in turn; an empty setting counts as unset, and the chosen
 * path is returned without testing that a file is there.
 */
#include "core/core_executable.h"

#include "platform/paths.h"
#include "platform/preferences.h"

#include <QDir>

namespace bw {

QString coreExecutablePath()
{
    const QString fromEnvironment = qEnvironmentVariable(kCorePathEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const auto fromPreference = preferences().getString(QString::fromLatin1(kCorePathPreferenceKey));
        fromPreference && !fromPreference->isEmpty())
        return *fromPreference;
    return QDir(Paths::executableDir()).filePath(QStringLiteral("BrindlewaveCore"));
}

} // namespace bw
