#pragma once

// The failures of the storage layer that are not one of the shared typed
// exceptions: a malformed sealed blob, a file-system refusal, a call with an
// argument it must not take, or a state in which the step cannot go on.

#include "models/records/app_exception.h"

#include <QString>

namespace bw {

class StorageError final : public AppException
{
public:
    enum class Kind { format, fileSystem, argument, state };

    StorageError(Kind kind, QString message, QString subject = {}, QString argumentName = {})
        : kind(kind), message(std::move(message)), subject(std::move(subject)), argumentName(std::move(argumentName))
    {
    }
    // The message, followed by the path (file-system) or the argument's name
    // and value (argument) it concerns.
    QString toString() const override;

    Kind kind = Kind::state;
    QString message;
    // The path of a file-system error, the value of an argument error.
    QString subject;
    QString argumentName;
};

} // namespace bw
