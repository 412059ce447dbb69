/*
 * Orders holders by chaining signals instead of keeping a list: each request waits for the release
 * signal of the one before it and leaves its own as the new tail. The run template calls acquire,
 * runs the action with the hold's token and then calls release on success and on error. Owner
 * label, token and start time are plain members without a mutex, so the calls must stay on one
 * thread.
 */
#include "storage/vault/profile_owner_lock.h"

#include "models/records/app_log.h"
#include "platform/clock.h"

namespace bw {

struct ProfileOwnerLock::Hold
{
    QString label;
    quint64 token = 0;
    qint64 startMs = 0;
    SettleSignal released;
    std::unique_ptr<Timer> watchdog;
};

namespace {

// Swallows whatever logging throws, since it is called from a timer callback.
void logWarning(const QString &text)
{
    try {
        appLog(text, LogLevel::warning);
    } catch (...) {
    }
}

} // namespace

// The initial tail is already complete, so the first acquire has nothing to wait for.
SettleSignal ProfileOwnerLock::completedSignal()
{
    SettleSignal done;
    done.complete();
    return done;
}

QCoro::Task<ProfileOwnerLock::HoldHandle> ProfileOwnerLock::acquire(QString label)
{
    auto hold = std::make_shared<Hold>();
    hold->label = std::move(label);
    // The tail is read and replaced with no suspension in between, which fixes the order on entry:
    // with A, B and C arriving in turn, B waits for A's signal and C for B's.
    const SettleSignal predecessor = m_tail;
    m_tail = hold->released;
    ++m_queued;
    const qint64 enteredMs = clock().monotonicMs();

    co_await predecessor;

    hold->startMs = clock().monotonicMs();
    // Counts up from 0, so the first hold gets 1 and 0 can mean no hold.
    hold->token = ++m_lastToken;
    const qint64 waitMs = hold->startMs - enteredMs;
    --m_queued;
    m_ownerLabel = hold->label;
    if (waitMs > kWaitLogMs)
        appLog(QStringLiteral("[profile-owner] ") + hold->label + QStringLiteral(" acquired after ") +
               QString::number(waitMs) + QStringLiteral("ms wait (queued=") + QString::number(m_queued) +
               QLatin1Char(')'));
    m_ownerToken = hold->token;
    m_ownerStartMs = hold->startMs;

    // Fires once the hold is over the threshold, as its text says, so a hold
    // of exactly the threshold stays quiet. It only logs.
    Hold *raw = hold.get();
    // The callback takes a raw pointer because the hold owns the timer; a shared one would keep
    // the hold alive through itself.
    hold->watchdog = clock().singleShot(kHoldWarnMs + 1, [this, raw] {
        if (m_ownerToken != raw->token)
            return;
        const qint64 heldMs = clock().monotonicMs() - raw->startMs;
        logWarning(QStringLiteral("[profile-owner] 🔴 ") + raw->label + QStringLiteral(" 已持有 owner ") +
                   QString::number(heldMs) + QStringLiteral("ms 仍未返回 (> ") + QString::number(kHoldWarnMs) +
                   QStringLiteral("ms, queued=") + QString::number(m_queued) +
                   QStringLiteral(") —— body 尚未结清,提交队列正被它堵住"));
    });
    co_return HoldHandle{hold, hold->token};
}

void ProfileOwnerLock::release(const HoldHandle &handle)
{
    Hold &hold = *handle.hold;
    hold.watchdog.reset();
    if (m_ownerToken == hold.token) {
        m_ownerToken = 0;
        m_ownerStartMs.reset();
    }
    // Owner state is cleared and the held time taken before the signal completes. The next waiter
    // may resume inside complete() and set these members, which a later reset would erase.
    m_ownerLabel.reset();
    const qint64 heldMs = clock().monotonicMs() - hold.startMs;
    // Lets the next waiter run; it may do so right here, before we return.
    hold.released.complete();
    if (heldMs > kHoldWarnMs)
        appLog(QStringLiteral("[profile-owner] ") + hold.label + QStringLiteral(" held owner for ") +
                   QString::number(heldMs) + QStringLiteral("ms (> ") + QString::number(kHoldWarnMs) +
                   QStringLiteral("ms) — 队列被拖慢,若非 validateConfig 慢则需排查"),
               LogLevel::warning);
}

ProfileOwnerSnapshot ProfileOwnerLock::snapshot() const
{
    ProfileOwnerSnapshot snap;
    snap.owner = m_ownerLabel;
    snap.queued = m_queued;
    snap.heldMs = m_ownerStartMs ? clock().monotonicMs() - *m_ownerStartMs : 0;
    return snap;
}

ProfileOwnerLock &profileOwnerLock()
{
    static ProfileOwnerLock lock;
    return lock;
}

bool isInsideProfileOwner(ProfileOwnerContext context)
{
    return profileOwnerLock().isOwner(context);
}

ProfileOwnerSnapshot profileOwnerSnapshot()
{
    return profileOwnerLock().snapshot();
}

} // namespace bw
