/*
 * Reads service messages out of loosely typed JSON and prepares them for display.
 * parseAppMessageList() hands each array element to appMessageFromJson(), which looks up the
 * fields through member() and converts them with one rule for integers, one for flags and one for
 * texts. These rules answer a missing or unusable value with a fallback, so only an unusable id
 * makes a message invalid. The remaining functions keep no state and work on finished values:
 * stored ids, links, labels, relative times and the display order.
 */
#include "support/app_message.h"

#include "platform/clock.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace bw {
namespace {

const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Takes JSON integers and decimal texts: 42 and "42" both give 42. A fraction, even 42.0, gives
// the fallback, as do null and a text that does not parse.
qint64 integerRule(const Json *v, qint64 fallback)
{
    if (v == nullptr)
        return fallback;
    // The unsigned test must come first, because is_number_integer() is true for unsigned numbers
    // too. A value above the signed maximum, such as 9223372036854775808, would otherwise wrap to
    // a negative one.
    if (v->is_number_unsigned()) {
        const auto u = v->get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? fallback : qint64(u);
    }
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(v->get<std::string>()).toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

// Any non-zero integer is true, and so are the three words below after trimming and lowercasing,
// such as " Yes ". Everything else is false, including "on", the text "2" and the fraction 1.0.
bool truthRule(const Json *v)
{
    if (v == nullptr)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number_unsigned())
        return v->get<quint64>() != 0;
    if (v->is_number_integer())
        return v->get<qint64>() != 0;
    if (v->is_string()) {
        const QString t = QString::fromStdString(v->get<std::string>()).trimmed().toLower();
        return t == u"true" || t == u"1" || t == u"yes";
    }
    return false;
}

QString textRule(const Json *v)
{
    return v != nullptr && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

} // namespace

std::optional<AppMessage> appMessageFromJson(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    try {
        AppMessage m;
        // The fallback -1 fails the next test, so a missing or unreadable id drops the message.
        m.id = integerRule(member(object, "id"), -1);
        if (m.id <= 0)
            return std::nullopt;
        m.title = textRule(member(object, "title"));
        m.content = textRule(member(object, "content"));
        const QString level = textRule(member(object, "level"));
        m.level = level.isEmpty() ? QStringLiteral("info") : level;
        m.isPinned = truthRule(member(object, "is_pinned"));
        m.isForcePopup = truthRule(member(object, "is_force_popup"));
        m.actionUrl = textRule(member(object, "action_url"));
        m.actionLabel = textRule(member(object, "action_label"));
        // An unreadable expiry becomes 0, which means that the message never expires.
        m.expireAt = integerRule(member(object, "expire_at"), 0);
        m.createdAt = integerRule(member(object, "created_at"), 0);
        return m;
    } catch (...) {
        // An exception from a conversion costs this one element; the caller goes on with the next.
        return std::nullopt;
    }
}

QList<AppMessage> parseAppMessageList(const Json &data)
{
    QList<AppMessage> out;
    if (!data.is_array())
        return out;
    // Repeated ids are not merged here, so two elements with the same id give two messages.
    for (const Json &element : data)
        if (std::optional<AppMessage> m = appMessageFromJson(element))
            out.append(std::move(*m));
    return out;
}

QList<qint64> readStoredIdList(const QStringList &texts)
{
    QList<qint64> out;
    // The set answers the duplicate test while the list keeps the order: "5", "x", "5", "7" gives
    // 5, 7.
    QSet<qint64> seen;
    for (const QString &text : texts) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        if (ok && !seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

bool isOpenableActionUrl(const QString &url)
{
    if (url.isEmpty())
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    // A relative link has an empty scheme and is therefore refused.
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString shownTitle(const AppMessage &m)
{
    return m.title.isEmpty() ? QStringLiteral("系统通知") : m.title;
}

QString shownActionLabel(const AppMessage &m)
{
    return m.actionLabel.isEmpty() ? QStringLiteral("立即查看") : m.actionLabel;
}

AppMessageLevel messageLevel(const QString &level)
{
    if (level == u"security")
        return AppMessageLevel::security;
    if (level == u"maintenance")
        return AppMessageLevel::maintenance;
    if (level == u"promo")
        return AppMessageLevel::promo;
    return AppMessageLevel::info;
}

QString messageTimeText(qint64 unixSeconds)
{
    if (unixSeconds < 1)
        return QString();
    // QDateTime holds about ±292 million years; a time past that (or one the
    // multiplication below would overflow) has no local form to show.
    constexpr qint64 kLastRepresentableS = 8'640'000'000'000LL;
    if (unixSeconds > kLastRepresentableS)
        return QString();
    const QDateTime at = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime();
    if (!at.isValid())
        return QString();
    // Whole-number division rounds down: 119 seconds give 1 minute and 7199 seconds give 1 hour. A
    // time in the future makes the difference negative, which the first test catches.
    const qint64 diff = clock().localNow().toSecsSinceEpoch() - at.toSecsSinceEpoch();
    if (diff < 60)
        return QStringLiteral("刚刚");
    if (diff < 3600)
        return QString::number(diff / 60) + QStringLiteral(" 分钟前");
    if (diff < 86400)
        return QString::number(diff / 3600) + QStringLiteral(" 小时前");
    if (diff < 7 * 86400)
        return QString::number(diff / 86400) + QStringLiteral(" 天前");
    return at.toString(QStringLiteral("yyyy-MM-dd"));
}

QList<AppMessage> sortedForCentre(QList<AppMessage> messages)
{
    // Pinning outweighs age: a pinned message created at 10 comes before an unpinned one created
    // at 99. The stable sort leaves messages with equal pin and time in the order they arrived in.
    std::stable_sort(messages.begin(), messages.end(), [](const AppMessage &a, const AppMessage &b) {
        if (a.isPinned != b.isPinned)
            return a.isPinned;
        return a.createdAt > b.createdAt;
    });
    return messages;
}

} // namespace bw
