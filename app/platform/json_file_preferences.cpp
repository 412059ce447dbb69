/*
 * Loads one JSON document from disk at construction and rewrites the whole file each time the base
 * class hands persist a changed one. Loading ends in one of three ways: a missing file leaves the
 * base's empty object, a JSON object goes in through setDocument, and anything else goes to
 * moveAside, which tries to rename the file and leaves the store empty.
 */
#include "platform/json_file_preferences.h"

#include "platform/clock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace bw {

JsonFilePreferences::JsonFilePreferences(QString path) : m_path(std::move(path))
{
    load();
}

QString JsonFilePreferences::defaultPath()
{
    return QDir(Paths::appSupportDir()).filePath(QStringLiteral("preferences.json"));
}

void JsonFilePreferences::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        moveAside(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a parse error comes back as a discarded value. An empty file ends here
    // too, since no bytes are not valid JSON.
    if (doc.is_discarded()) {
        moveAside(QStringLiteral("not JSON"));
        return;
    }
    if (!doc.is_object()) {
        moveAside(QStringLiteral("not a JSON object"));
        return;
    }
    setDocument(std::move(doc));
}

void JsonFilePreferences::moveAside(const QString &reason)
{
    // The damaged file is kept for a look later; starting empty beats not
    // starting, and the next write would otherwise replace it.
    m_damaged = true;
    // Two copies can get the same millisecond stamp, and QFile::rename does not overwrite, so a
    // counter follows until the name is free: ".corrupt-5", then ".corrupt-5-1", then
    // ".corrupt-5-2".
    const QString base = m_path + QStringLiteral(".corrupt-") + QString::number(bw::clock().nowMs());
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    const bool kept = QFile::rename(m_path, target);
    if (kept)
        m_damagedCopy = target;
    if (kept)
        qWarning("[prefs] %s is damaged (%s); kept it as %s and starting empty", qPrintable(m_path),
                 qPrintable(reason), qPrintable(QFileInfo(target).fileName()));
    else
        qWarning("[prefs] %s is damaged (%s) and could not be kept aside; starting empty", qPrintable(m_path),
                 qPrintable(reason));
}

bool JsonFilePreferences::persist(const QString &key, const Json &document)
{
    // Tokens live in the preferences, so the file is private like the others.
    if (IoResult dir = ensurePrivateDir(QFileInfo(m_path).absolutePath()); !dir) {
        qWarning("[prefs] write of \"%s\" not kept: %s", qPrintable(key), qPrintable(dir.error));
        return false;
    }
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw and lose
    // the write.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    if (IoResult r = atomicReplace(m_path, QByteArray::fromStdString(text), /*privateFile=*/true); !r) {
        qWarning("[prefs] write of \"%s\" not kept: %s", qPrintable(key), qPrintable(r.error));
        return false;
    }
    return true;
}

} // namespace bw
