#pragma once

// A service message as the client keeps it, read from the service's list
// with lenient value rules: the service has sent ids as texts, flags as
// numbers or words, and levels in any case, and a bad element must cost only
// itself, never the whole list.

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

inline constexpr const char *kAppMessagesPath = "/client-api/v1/system/messages";

struct AppMessage
{
    qint64 id = -1;
    QString title;
    QString content;
    QString level = QStringLiteral("info");
    bool isPinned = false;
    bool isForcePopup = false;
    QString actionUrl;
    QString actionLabel;
    // Unix seconds; 0 never expires.
    qint64 expireAt = 0;
    // Unix seconds; 0 or less gives no time.
    qint64 createdAt = 0;

    bool operator==(const AppMessage &) const = default;

    // Not expired at nowS.
    bool liveAt(qint64 nowS) const { return expireAt == 0 || nowS < expireAt; }
};

// One element of the list; none when its id is not above 0 or it cannot be
// read.
std::optional<AppMessage> appMessageFromJson(const Json &object);
// The reply's data: anything but an array is an empty list; elements that
// are not objects, or yield no message, are skipped. The order is kept.
QList<AppMessage> parseAppMessageList(const Json &data);

// A stored id list: decimal texts, those that do not parse skipped, each id
// once, in the stored order.
QList<qint64> readStoredIdList(const QStringList &texts);

// The action link is one the browser may open: http or https, the scheme in
// any case.
bool isOpenableActionUrl(const QString &url);
inline bool hasOpenableAction(const AppMessage &m) { return isOpenableActionUrl(m.actionUrl); }

// The title the screens show: "系统通知" for an empty one.
QString shownTitle(const AppMessage &m);
// The action button's label: "立即查看" for an empty one.
QString shownActionLabel(const AppMessage &m);
// The levels the screens style; any other (a capitalised one included) is
// plain information.
enum class AppMessageLevel { security, maintenance, promo, info };
AppMessageLevel messageLevel(const QString &level);

// How long ago unixSeconds was, on the clock, in local time: "" below 1 or
// outside the representable times, "刚刚" under a minute (the future
// included), then minutes, hours and days, and from 7 days on the date
// (2024-03-05).
QString messageTimeText(qint64 unixSeconds);

// The centre's order: pinned first, then the newer first; the input is left
// as it is.
QList<AppMessage> sortedForCentre(QList<AppMessage> messages);

} // namespace bw
