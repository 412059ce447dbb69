#pragma once

#include <QString>

#include <cstdio>

namespace bw::host {

// The host keeps its own lines apart from App's log: straight to stderr, so
// they are there even before App has opened its log file.
inline void hostLog(const QString &text)
{
    const QByteArray line = QStringLiteral("[host] %1\n").arg(text).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace bw::host
