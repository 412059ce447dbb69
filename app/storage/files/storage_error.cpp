/*
 * Builds the readable text of a StorageError by its kind: a file-system error gains its path if it
 * has one, an argument error its name and value, the others nothing.
 */
#include "storage/files/storage_error.h"

namespace bw {

QString StorageError::toString() const
{
    switch (kind) {
    case Kind::fileSystem:
        return subject.isEmpty() ? message : message + QStringLiteral(", path = '") + subject + QLatin1Char('\'');
    case Kind::argument:
        return QStringLiteral("Invalid argument (") + argumentName + QStringLiteral("): ") + message +
               QStringLiteral(": \"") + subject + QLatin1Char('"');
    case Kind::format:
    case Kind::state:
        break;
    }
    return message;
}

} // namespace bw
