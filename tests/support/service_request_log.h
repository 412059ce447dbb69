#pragma once

// The stand-in service writes one JSON line per request it answered; tests
// read back the lines of one path to see what the client really sent.

#include "platform/json.h"

#include <QFile>
#include <QList>
#include <QString>

namespace bw::test {

inline QList<Json> serviceRequestLog(const QString &logFile, const QString &path)
{
    QFile file(logFile);
    QList<Json> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        Json parsed = Json::parse(line.toStdString());
        if (parsed["path"] == path.toStdString())
            lines.append(std::move(parsed));
    }
    return lines;
}

} // namespace bw::test
