/*
 * Keeps profile labels distinct within a list and shortens subscription addresses for text output.
 * upsertProfileInList takes its label from uniqueProfileLabel, which checks each candidate against
 * the other profiles and lets nextDuplicateLabel count on until one is free. The functions work on
 * the values passed in and alter none of them.
 */
#include "models/records/profile.h"

#include <QRegularExpression>
#include <QUrl>

namespace bw {

QString nextDuplicateLabel(const QString &label)
{
    static const QRegularExpression trailingNumber(QStringLiteral("\\(([0-9]+)\\)$"));
    const auto match = trailingNumber.match(label);
    if (!match.hasMatch())
        return label + QStringLiteral("(1)");
    // Digits only, but as many as the user typed: count on past any width
    // instead of overflowing into a label that clashes again.
    QString digits = match.captured(1);
    int i = int(digits.size()) - 1;
    // Adds one by hand, carrying over nines from the right: "199" becomes "200", while "99" runs
    // out of digits as "00" and gets a 1 in front.
    while (i >= 0 && digits[i] == QLatin1Char('9'))
        digits[i--] = QLatin1Char('0');
    if (i < 0)
        digits.prepend(QLatin1Char('1'));
    else
        digits[i] = QChar(digits[i].unicode() + 1);
    // Leading zeros are not part of the number: "(007)" is followed by "(8)".
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    return label.left(match.capturedStart(0)) + QLatin1Char('(') + digits + QLatin1Char(')');
}

QString redactedSubscriptionUrl(const QString &url)
{
    if (url.isEmpty())
        return url;
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("***");
    QString shown = parsed.scheme() + QStringLiteral("://") + parsed.host();
    if (parsed.port() != -1)
        shown += QLatin1Char(':') + QString::number(parsed.port());
    // User info is left out of the shown text but still counts as something hidden; a bare "/"
    // path does not.
    const bool hasMore = (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) || parsed.hasQuery()
        || parsed.hasFragment() || !parsed.userInfo().isEmpty();
    return hasMore ? shown + QStringLiteral("/***") : shown;
}

namespace {
QString normalizedLabel(const QString &label, qint64 profileId)
{
    const QString trimmed = label.trimmed();
    return trimmed.isEmpty() ? QString::number(profileId) : trimmed;
}

bool labelTaken(const QList<Profile> &profiles, const QString &label, qint64 profileId)
{
    // The profile's own entry is skipped, so storing it again under the same label is no clash.
    for (const Profile &p : profiles)
        if (p.id != profileId && p.label == label)
            return true;
    return false;
}
} // namespace

QString uniqueProfileLabel(const QList<Profile> &profiles, const QString &label, qint64 profileId)
{
    // With "Home" and "Home(1)" held by others, " Home " ends as "Home(2)". A label that is free
    // at once comes back untrimmed.
    QString candidate = label;
    for (;;) {
        const QString normalized = normalizedLabel(candidate, profileId);
        if (!labelTaken(profiles, normalized, profileId))
            return candidate;
        candidate = nextDuplicateLabel(normalized);
    }
}

std::pair<QList<Profile>, Profile> upsertProfileInList(const QList<Profile> &profiles, const Profile &profile)
{
    QList<Profile> next = profiles;
    Profile stored = profile;
    stored.label = uniqueProfileLabel(profiles, profile.label, profile.id);
    for (Profile &p : next) {
        // Replacing in place keeps the entry's position in the list.
        if (p.id == stored.id) {
            p = stored;
            return {next, stored};
        }
    }
    next.append(stored);
    return {next, stored};
}

} // namespace bw
