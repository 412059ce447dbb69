#pragma once

#include <QString>
#include <QVariant>

namespace bw {

// The accessor through which pages ask for catalogue texts. It holds nothing:
// every request is answered for the current locale, with the English
// catalogue's text as the default, so a locale or key without a text shows
// English. A key that even English lacks is looked up as a text and shows
// itself (pages do this with names composed at run time, "action_" + a hot-key
// action's name).
class LocalizedTexts final
{
public:
    // A plain message.
    QString text(const QString &key) const;
    // A message with an argument: a label, or a count (the relative ages pick
    // their plural form by the current locale's rules).
    QString text(const QString &key, const QVariant &argument) const;

    // The buttons of the common message dialog.
    QString confirm() const { return text(QStringLiteral("confirm")); }
    QString cancel() const { return text(QStringLiteral("cancel")); }
};

} // namespace bw
