#pragma once

// The one coordinator of the stable legacy plaintext files "<id>.yaml" in the
// profiles directory. It owns the single physical delete per profile (a
// second retire while one runs gets the first one's outcome), refuses to
// delete while a reader hands the file to the core or a profile writer writes
// it, and remembers per profile whether a retirement is still owed, so the
// next verified refresh retires it again. Evidence lives in memory only.
// UI loop only.

#include "models/records/enums_storage.h"
#include "models/values/record.h"
#include "models/records/vault_outcomes.h"
#include "platform/one_shot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace bw {

class LegacyPlaintextIo final
{
public:
    static constexpr qint64 kBudgetMs = 3000;

    LegacyPlaintextIo() = default;
    LegacyPlaintextIo(const LegacyPlaintextIo &) = delete;
    LegacyPlaintextIo &operator=(const LegacyPlaintextIo &) = delete;

    // Deletes the file unless it is in use; waits at most 3 s for the delete
    // (indeterminate after that, the delete stays owned until it settles).
    QCoro::Task<LegacyRetireOutcome> retire(QString path, qint64 profileId);
    // retire, with any failure logged and swallowed: a retirement never fails
    // the save that asked for it.
    QCoro::Task<void> retireLegacyPlaintext(qint64 profileId, QString path);

    bool acquireReader(qint64 profileId);
    void releaseReader(qint64 profileId);
    bool isRetireInFlight(qint64 profileId) const { return m_retires.contains(profileId); }
    bool hasRetainedEvidence(qint64 profileId) const { return m_evidence.contains(profileId); }

    // Runs action() with the profile registered as written. Waits for an
    // in-flight retire first; throws LegacyPlaintextIoBusyException
    // ("profile-writer", 3 s) when it is still unsettled then, or when a reader
    // or another writer holds the profile.
    template <class F, class R = typename std::invoke_result_t<F &>::value_type>
    QCoro::Task<R> runAsProfileWriter(qint64 profileId, F action)
    {
        if (auto op = m_retires.value(profileId)) {
            co_await op->result;
            if (m_retires.value(profileId) == op)
                throwBusy(profileId);
        }
        if (m_retires.contains(profileId) || m_readers.contains(profileId) || m_writers.contains(profileId))
            throwBusy(profileId);
        m_writers.insert(profileId);
        if constexpr (std::is_void_v<R>) {
            try {
                co_await action();
            } catch (...) {
                m_writers.remove(profileId);
                throw;
            }
            m_writers.remove(profileId);
        } else {
            std::optional<R> result;
            try {
                result.emplace(co_await action());
            } catch (...) {
                m_writers.remove(profileId);
                throw;
            }
            m_writers.remove(profileId);
            co_return std::move(*result);
        }
    }

private:
    struct RetireOp
    {
        qint64 profileId = 0;
        QString path;
        OneShot<LegacyRetireOutcome> signal;
        OneShot<LegacyRetireOutcome> result;
    };

    [[noreturn]] void throwBusy(qint64 profileId) const;
    QCoro::Task<void> runDelete(std::shared_ptr<RetireOp> op);
    QCoro::Task<void> boundedWait(std::shared_ptr<RetireOp> op);
    void settle(const std::shared_ptr<RetireOp> &op, LegacyRetireOutcome outcome, const QString &error = {});

    QHash<qint64, std::shared_ptr<RetireOp>> m_retires;
    QSet<qint64> m_evidence;
    QSet<qint64> m_readers;
    QSet<qint64> m_writers;
    bool m_bulkWriter = false;
};

LegacyPlaintextIo &legacyPlaintextIo();

} // namespace bw
