#pragma once

// The small texts the profile cards and the edit page share: a profile's
// shown name, how long ago something happened, a file's size with its age,
// and the traffic and expiry line of a subscription.

#include "models/records/page_states.h"
#include "models/records/profile.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace bw {

// The label without surrounding blanks, or the id when that leaves nothing.
QString profileDisplayLabel(const Profile &profile);

// "Just now", "3 minutes ago" ... "2 years ago", against the clock seam's
// present; a time in the future is "Just now".
QString formatRelativeTime(const QDateTime &time);
// The same, measured to nowUs (microseconds since the epoch) rather than the
// clock's now, so texts worked out at one moment agree.
QString formatRelativeTime(const QDateTime &time, qint64 nowUs);

// A byte count with its unit and no blank between: "1.5GB".
QString compactSizeText(qint64 bytes);

// "12KB  ·  3 minutes ago"
QString formatTrafficAndTime(const FileInfo &info);

// What the card shows of a subscription: nothing without one or with a total
// of 0; otherwise the share used (0 to 1) and "used / total · expiry".
struct SubscriptionLine
{
    bool shown = false;
    double progress = 0;
    QString text;
    bool operator==(const SubscriptionLine &) const = default;
};
SubscriptionLine subscriptionLine(const std::optional<SubscriptionInfo> &info);

} // namespace bw
