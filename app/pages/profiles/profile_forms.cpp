/*
 * Validates form text in a fixed order, emptiness before shape, so a field reports one error at a
 * time. The interval check rests on parseIntervalMinutes, so a text passes the form exactly when
 * the parser yields a number for it.
 */
#include "pages/profiles/profile_forms.h"

#include "l10n/message_lookup.h"
#include "models/values/url_text.h"

#include <QRegularExpression>

namespace bw {

namespace {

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
        return localizedText("profileNameNullValidationDesc");
    return std::nullopt;
}

std::optional<QString> profileUrlError(const QString &value)
{
    if (value.isEmpty())
        return localizedText("profileUrlNullValidationDesc");
    if (!isUrl(value))
        return localizedText("profileUrlInvalidValidationDesc");
    return std::nullopt;
}

std::optional<qint64> parseIntervalMinutes(const QString &value)
{
    bool ok = false;
    // toLongLong clears ok for text that is no whole number or overflows 64 bits, so "1.5" and
    // "abc" end as none. "0" parses but is below 1; "525600" passes and "525601" does not.
    const qint64 minutes = value.toLongLong(&ok);
    if (!ok || minutes < 1 || minutes > kMaxAutoUpdateMinutes)
        return std::nullopt;
    return minutes;
}

std::optional<QString> intervalError(const QString &value)
{
    if (value.isEmpty())
        return localizedText("profileAutoUpdateIntervalNullValidationDesc");
    if (!parseIntervalMinutes(value))
        return localizedText("profileAutoUpdateIntervalInvalidValidationDesc");
    return std::nullopt;
}

} // namespace bw
