/*
 * Derives the path of config.yaml from the application-support directory, so the two agree.
 */
#include "storage/files/storage_paths.h"

#include "platform/paths.h"

#include <QDir>

namespace bw {

QString appDataDirPath()
{
    return Paths::appSupportDir();
}

QString configYamlPath()
{
    return QDir(appDataDirPath()).filePath(QStringLiteral("config.yaml"));
}

} // namespace bw
