#pragma once

#include "l10n/message.h"
#include "platform/expected.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace bw {

// The texts of one locale, fixed once built. The map is ordered by the keys'
// character codes.
class MessageCatalog final
{
public:
    MessageCatalog(QString locale, QMap<QString, Message> messageMap);

    const QString &locale() const { return m_locale; }
    const QMap<QString, Message> &messageMap() const { return m_messageMap; }

private:
    QString m_locale;
    QMap<QString, Message> m_messageMap;
};

// Reads a catalogue document: {"locale": name, "messages": {key: entry}}, where
// an entry is a text (a plain message), {"label": template}, {"count": template}
// or {"count": {"one": template, ..., "other": template}}. A template must hold
// its placeholder exactly once (a plural form at most once); a plain text holds
// none.
Expected<MessageCatalog, QString> parseMessageCatalog(const QByteArray &document);

// The complete key-to-message map of a catalogue name, read from the catalogue
// embedded in the program.
Expected<QMap<QString, Message>, QString> buildMessageMap(const QString &name);

// The catalogue of "en", "ja", "ru" or "zh_CN" (exact, case-sensitive), built
// on first request and kept for the life of the process; null for any other
// name, or when the embedded catalogue cannot be read.
const MessageCatalog *findCatalog(const QString &name);

bool catalogExistsFor(const QString &name);

// The message stored under a key, or null.
const Message *fetchMessage(const MessageCatalog &catalog, const QString &key);

} // namespace bw
