#include "controller/queued_apply.h"

#include "core/app_state_ops.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"

namespace bw {

struct QueuedApplies::Batch
{
    QueuedApplyOutcome outcome;
    bool started = false;
    // Held by the debouncer's pending action and, once it fires, by the
    // running apply; the last holder gone without a receipt means the apply
    // never ran, and the callers must not wait for ever.
    ~Batch() { outcome.complete(std::nullopt); }
};

QCoro::Task<void> QueuedApplies::run(std::shared_ptr<Batch> batch, Apply apply, bool silence, bool force)
{
    std::optional<ConfigApplyReceipt> receipt;
    try {
        receipt = co_await apply(silence, force);
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        appLog(QStringLiteral("[apply] queued apply threw: ") + error, LogLevel::warning);
        receipt = ConfigApplyReceipt{ConfigApplyOutcome::notApplied, std::nullopt, 0, 0,
                                     QStringLiteral("apply-threw: ") + error};
    }
    batch->outcome.complete(std::move(receipt));
}

QueuedApplies::QueuedApplies(Debouncer &debouncer, Apply apply) : m_debouncer(debouncer), m_apply(std::move(apply))
{
}

QueuedApplyOutcome QueuedApplies::queue(bool force)
{
    std::shared_ptr<Batch> batch = m_waiting.lock();
    if (!batch || batch->started) {
        batch = std::make_shared<Batch>();
        m_waiting = batch;
    }
    applyProfileDebounced(
        m_debouncer,
        [batch, apply = m_apply](bool silence, bool forced) {
            batch->started = true;
            QCoro::Task<void> running = run(batch, apply, silence, forced);
        },
        force);
    return batch->outcome;
}

} // namespace bw
