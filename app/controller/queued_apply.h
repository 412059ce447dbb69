#pragma once

// Applies asked for while another apply holds the lock: they wait in the
// debouncer under the apply tag, fold into one silent apply, and every caller
// folded into it is told that apply's receipt.

#include "models/records/apply_outcomes.h"
#include "models/state/debouncer.h"
#include "platform/one_shot.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// The receipt of the queued apply a request was folded into; none when that
// apply was dropped before it ran (the debouncer cancelled or gone). Settled
// from inside the dropping code, so a waiter resumes through wait().
using QueuedApplyOutcome = OneShot<std::optional<ConfigApplyReceipt>>;

class QueuedApplies final
{
public:
    using Apply = std::function<QCoro::Task<ConfigApplyReceipt>(bool silence, bool force)>;

    QueuedApplies(Debouncer &debouncer, Apply apply);
    QueuedApplies(const QueuedApplies &) = delete;
    QueuedApplies &operator=(const QueuedApplies &) = delete;

    // Queues the apply, or joins the one still waiting (the last call's force
    // wins). A request made once the queued apply has started waits for the
    // next one: the running apply may have read the profile before it.
    QueuedApplyOutcome queue(bool force);

private:
    struct Batch;
    // A plain coroutine, not a lambda: the debouncer drops its action (and
    // with it a lambda's captures) as soon as the action returns.
    static QCoro::Task<void> run(std::shared_ptr<Batch> batch, Apply apply, bool silence, bool force);

    Debouncer &m_debouncer;
    Apply m_apply;
    std::weak_ptr<Batch> m_waiting;
};

} // namespace bw
