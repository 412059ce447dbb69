#include "pages/profiles/profile_forms.h"

#include "l10n/message_lookup.h"
#include "models/values/url_text.h"

#include <QRegularExpression>

namespace bw {

namespace {

QString text(const char *key)
{
    return currentLocalizedTexts().text(QString::fromLatin1(key));
}

} // namespace

std::optional<QString> urlDialogError(const QString &value)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    if (value.isEmpty())
        return texts.text(QStringLiteral("emptyTip"), QString()).trimmed();
    if (!isUrl(value))
        return texts.text(QStringLiteral("urlTip"), QString()).trimmed();
    return std::nullopt;
}

std::optional<QString> profileNameError(const QString &value)
{
    if (value.isEmpty())
        return text("profileNameNullValidationDesc");
    return std::nullopt;
}

std::optional<QString> profileUrlError(const QString &value)
{
    if (value.isEmpty())
        return text("profileUrlNullValidationDesc");
    if (!isUrl(value))
        return text("profileUrlInvalidValidationDesc");
    return std::nullopt;
}

std::optional<qint64> parseIntervalMinutes(const QString &value)
{
    bool ok = false;
    const qint64 minutes = value.toLongLong(&ok);
    if (!ok || minutes < 1 || minutes > kMaxAutoUpdateMinutes)
        return std::nullopt;
    return minutes;
}

std::optional<QString> intervalError(const QString &value)
{
    if (value.isEmpty())
        return text("profileAutoUpdateIntervalNullValidationDesc");
    if (!parseIntervalMinutes(value))
        return text("profileAutoUpdateIntervalInvalidValidationDesc");
    return std::nullopt;
}

} // namespace bw
