#pragma once

// The one process-wide lock that orders every write or delete of a profile's
// files and every commit of a new configuration for a profile. Waiters are
// served first in, first out. It never times out: it logs a wait over 1 s, a
// hold over 30 s, and a watchdog logs an owner that has not returned after
// 30 s.
//
// Re-entrancy: the action runs with a ProfileOwnerContext naming its hold. A
// nested request that passes that context on runs at once, inside the hold,
// instead of queueing behind itself. Coroutines have no task-locals, so the
// context must be passed explicitly to everything the holder awaits; work that
// the holder starts without it (a timer, a worker) is not the owner and, if
// the holder waits for it, both wait forever.

#include "models/records/vault_outcomes.h"
#include "platform/one_shot.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace bw {

// Which hold, if any, the caller runs inside. The default names none.
struct ProfileOwnerContext
{
    quint64 token = 0;
    bool operator==(const ProfileOwnerContext &) const = default;
};

class ProfileOwnerLock final
{
public:
    static constexpr qint64 kWaitLogMs = 1000;
    static constexpr qint64 kHoldWarnMs = 30000;

    ProfileOwnerLock() = default;
    ProfileOwnerLock(const ProfileOwnerLock &) = delete;
    ProfileOwnerLock &operator=(const ProfileOwnerLock &) = delete;

    // Runs action(context) as the owner and returns its result or passes its
    // error on after the release. With the context of the current hold the
    // action runs directly inside it. The action object is kept until its
    // task ends, so a coroutine lambda may use its captures throughout.
    template <class F, class R = typename std::invoke_result_t<F &, ProfileOwnerContext>::value_type>
    QCoro::Task<R> run(QString label, F action, ProfileOwnerContext caller = {})
    {
        if constexpr (std::is_void_v<R>) {
            if (isOwner(caller)) {
                co_await action(caller);
                co_return;
            }
            const HoldHandle hold = co_await acquire(std::move(label));
            try {
                co_await action(ProfileOwnerContext{hold.token});
            } catch (...) {
                release(hold);
                throw;
            }
            release(hold);
        } else {
            if (isOwner(caller))
                co_return co_await action(caller);
            const HoldHandle hold = co_await acquire(std::move(label));
            std::optional<R> result;
            try {
                result.emplace(co_await action(ProfileOwnerContext{hold.token}));
            } catch (...) {
                release(hold);
                throw;
            }
            release(hold);
            co_return std::move(*result);
        }
    }

    // True when the context names the current hold.
    bool isOwner(ProfileOwnerContext context) const { return context.token != 0 && context.token == m_ownerToken; }
    ProfileOwnerSnapshot snapshot() const;

private:
    struct Hold;
    struct HoldHandle
    {
        std::shared_ptr<Hold> hold;
        quint64 token = 0;
    };
    QCoro::Task<HoldHandle> acquire(QString label);
    void release(const HoldHandle &handle);

    SettleSignal m_tail = completedSignal();
    qint64 m_queued = 0;
    std::optional<QString> m_ownerLabel;
    quint64 m_ownerToken = 0;
    // Monotonic start of the current hold; absent when idle.
    std::optional<qint64> m_ownerStartMs;
    quint64 m_lastToken = 0;

    static SettleSignal completedSignal();
};

ProfileOwnerLock &profileOwnerLock();

// The entry every caller uses: runs action(context) under the process-wide lock.
template <class F>
auto runInProfileOwnerQueue(QString label, F action, ProfileOwnerContext caller = {})
{
    return profileOwnerLock().run(std::move(label), std::move(action), caller);
}

// True when the context names the process-wide lock's current hold.
bool isInsideProfileOwner(ProfileOwnerContext context);
ProfileOwnerSnapshot profileOwnerSnapshot();

} // namespace bw
