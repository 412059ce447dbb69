#pragma once

#include <QString>

namespace bw {

// Outcome of a file or store operation: success, or the operation's own error text.
struct [[nodiscard]] IoResult
{
    bool ok = true;
    QString error;

    static IoResult success() { return {}; }
    static IoResult failure(QString message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

} // namespace bw
