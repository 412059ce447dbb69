#pragma once

// At most one run per window: a call while a timer of the tag is pending is
// dropped, and the run reads its data when the timer fires. The tags are
// process-wide, as one throttle for the whole app would keep them.

#include "platform/clock.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace bw {

class PageThrottle
{
public:
    // Runs fn once durationMs after the first call of a window.
    static void throttle(const QString &tag, qint64 durationMs, std::function<void()> fn)
    {
        auto &pending = timers();
        if (const auto it = pending.constFind(tag); it != pending.cend() && (*it)->isActive())
            return;
        pending.insert(tag, std::shared_ptr<Timer>(clock().singleShot(durationMs, std::move(fn))));
    }
    // Drops a pending run of the tag (its page has gone).
    static void cancel(const QString &tag)
    {
        if (const auto it = timers().find(tag); it != timers().end()) {
            (*it)->cancel();
            timers().erase(it);
        }
    }

private:
    static QHash<QString, std::shared_ptr<Timer>> &timers()
    {
        static QHash<QString, std::shared_ptr<Timer>> pending;
        return pending;
    }
};

} // namespace bw
