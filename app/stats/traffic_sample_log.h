#pragma once

#include <QString>

namespace bw {

// "[traffic-sample] " + text through the app log at info level; a failure of
// the log never reaches the caller.
void logTrafficSample(const QString &text) noexcept;

} // namespace bw
