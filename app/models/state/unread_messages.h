#pragma once

// How many messages of the message centre are unread, as the tools page's
// badge reads it. The message coordinator installs its counter; until then
// nothing is unread.

#include "platform/replaceable.h"

#include <QObject>

namespace bw {

class UnreadMessageCounter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual int value() const;

signals:
    // After every change of value().
    void changed();
};

inline Replaceable<UnreadMessageCounter *> &installedUnreadMessageCounter()
{
    return processWideSlot<UnreadMessageCounter *>();
}
UnreadMessageCounter &unreadMessageCounter();

} // namespace bw
