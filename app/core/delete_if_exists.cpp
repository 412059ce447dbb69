#include "core/delete_if_exists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bw {

bool deleteIfExists(const QString &path, bool recursive)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink()) {
        if (recursive)
            return QDir(path).removeRecursively();
        return QDir().rmdir(path);
    }
    return QFile::remove(path);
}

} // namespace bw
