/*
 * Turns profile, file and subscription values into display text, keeping no state of its own.
 * Sizes pass through compactSizeText and ages through the two-argument formatRelativeTime, so the
 * file line and the subscription line write byte counts alike. Words come from the current
 * localized texts at the time of the call.
 */
#include "pages/profiles/profile_texts.h"

#include "models/values/format_bytes.h"
#include "l10n/message_lookup.h"
#include "platform/clock.h"

#include <algorithm>

namespace bw {

QString profileDisplayLabel(const Profile &profile)
{
    const QString trimmed = profile.label.trimmed();
    return trimmed.isEmpty() ? QString::number(profile.id) : trimmed;
}

QString formatRelativeTime(const QDateTime &time)
{
    return formatRelativeTime(time, clock().nowUs());
}

QString formatRelativeTime(const QDateTime &time, qint64 nowUs)
{
    constexpr qint64 kMinuteUs = 60'000'000;
    constexpr qint64 kHourUs = 3'600'000'000;
    constexpr qint64 kDayUs = 86'400'000'000;
    // The time has millisecond precision and is scaled to microseconds to match nowUs. A future
    // time makes d negative, so no "at least 1" test below holds and "justNow" remains.
    const qint64 d = nowUs - time.toMSecsSinceEpoch() * 1000;
    const LocalizedTexts texts = currentLocalizedTexts();
    // Units are tried from largest to smallest with truncating division: 400 days gives 400 / 365
    // = 1 year, 364 days gives 364 / 30 = 12 months.
    const qint64 days = d / kDayUs;
    if (days >= 365)
        return texts.text(QStringLiteral("yearsAgo"), days / 365);
    if (days >= 30)
        return texts.text(QStringLiteral("monthsAgo"), days / 30);
    if (days >= 1)
        return texts.text(QStringLiteral("daysAgo"), days);
    if (const qint64 hours = d / kHourUs; hours >= 1)
        return texts.text(QStringLiteral("hoursAgo"), hours);
    if (const qint64 minutes = d / kMinuteUs; minutes >= 1)
        return texts.text(QStringLiteral("minutesAgo"), minutes);
    return texts.text(QStringLiteral("justNow"));
}

QString compactSizeText(qint64 bytes)
{
    const FormattedBytes formatted = formatBytes(bytes);
    return formatted.value + formatted.unit;
}

QString formatTrafficAndTime(const FileInfo &info)
{
    return compactSizeText(info.size) + QStringLiteral("  ·  ") + formatRelativeTime(info.lastModified);
}

SubscriptionLine subscriptionLine(const std::optional<SubscriptionInfo> &info)
{
    // Leaving on a zero total also keeps the division for progress below from dividing by zero.
    if (!info || info->total == 0)
        return {};
    const qint64 used = info->upload + info->download;
    const QString expiry =
        info->expire != 0
            ? QDateTime::fromSecsSinceEpoch(info->expire).toString(QStringLiteral("yyyy-MM-dd"))
            : currentLocalizedTexts().text(QStringLiteral("infiniteTime"));
    SubscriptionLine line;
    line.shown = true;
    // Usage beyond the total still fills the bar only once: 150 of 100 gives 1.0, while the text
    // keeps the real 150.
    line.progress = std::clamp(static_cast<double>(used) / static_cast<double>(info->total), 0.0, 1.0);
    line.text = compactSizeText(used) + QStringLiteral(" / ") + compactSizeText(info->total) + QStringLiteral(" · ") +
                expiry;
    return line;
}

} // namespace bw
