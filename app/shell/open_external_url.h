#pragma once

// Opens a web address in the user's browser; where that fails the address is
// put on the clipboard and the user is told, so a link is never lost.

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

inline constexpr qint64 kOpenUrlLimitMs = 5000;

QString openUrlCopiedNotice();

// True when the browser took the address; only http and https addresses are
// handed to it.
QCoro::Task<bool> openUrlInBrowser(QString url);

// True when the browser took the address. Otherwise copies it and shows
// openUrlCopiedNotice() for 3 s. Only http and https addresses are opened.
QCoro::Task<bool> openExternalUrlOrCopy(QString url);

} // namespace bw
