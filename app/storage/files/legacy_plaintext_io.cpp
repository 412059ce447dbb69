/*
 * Deletes a profile's plaintext file while keeping readers and writers of that profile out. retire
 * registers an operation and starts two coroutines: runDelete does the delete and settles it, and
 * boundedWait turns that signal, or a timeout, into the result callers await. The sets of readers,
 * writers and running retires exclude one another per profile, so callers must share one instance.
 */
#include "storage/files/legacy_plaintext_io.h"

#include "models/records/app_log.h"
#include "platform/with_timeout.h"
#include "storage/files/vault_file_ops.h"

#include <chrono>

namespace bw {

namespace {

Duration budget()
{
    return std::chrono::milliseconds(LegacyPlaintextIo::kBudgetMs);
}

QCoro::Task<LegacyRetireOutcome> awaitOutcome(OneShot<LegacyRetireOutcome> signal)
{
    co_return co_await signal;
}

} // namespace

void LegacyPlaintextIo::throwBusy(qint64 profileId) const
{
    throw LegacyPlaintextIoBusyException(QStringLiteral("profile-writer"), profileId, budget());
}

QCoro::Task<LegacyRetireOutcome> LegacyPlaintextIo::retire(QString path, qint64 profileId)
{
    // Recorded before the checks, so a deferred retire still counts as owed. Only settling as
    // retired clears it.
    m_evidence.insert(profileId);
    const bool reader = m_readers.contains(profileId);
    const bool writer = m_writers.contains(profileId);
    if (reader || writer) {
        appLog(QStringLiteral("[legacy-plaintext-io] retire deferred profile=") + QString::number(profileId) +
               QStringLiteral(" reader=") + boolText(reader) + QStringLiteral(" profileWriter=") + boolText(writer) +
               QStringLiteral(" bulkWriter=") + boolText(m_bulkWriter) + QStringLiteral(" path=") + path);
        co_return LegacyRetireOutcome::deferred;
    }
    // A second caller joins the running delete, which keeps the path it was started with.
    if (auto running = m_retires.value(profileId))
        co_return co_await running->result;

    auto op = std::make_shared<RetireOp>();
    op->profileId = profileId;
    op->path = path;
    // Must precede runDelete, which starts running at once and may settle before it returns.
    // Registered later, the entry would never be removed and would block the profile.
    m_retires.insert(profileId, op);
    // Neither task is awaited; both run on detached, and their shared pointer keeps op alive.
    runDelete(op);
    boundedWait(op);
    co_return co_await op->result;
}

QCoro::Task<void> LegacyPlaintextIo::runDelete(std::shared_ptr<RetireOp> op)
{
    try {
        const FileRemoveResult removed = co_await vaultFileOps().remove(op->path);
        if (removed.gone())
            settle(op, LegacyRetireOutcome::retired);
        else
            settle(op, LegacyRetireOutcome::stillPresent, removed.error);
    } catch (const std::exception &error) {
        // Without settling here the entry would stay registered and keep refusing readers and
        // writers.
        settle(op, LegacyRetireOutcome::stillPresent, exceptionText(error));
    }
}

QCoro::Task<void> LegacyPlaintextIo::boundedWait(std::shared_ptr<RetireOp> op)
{
    // On a timeout only the waiting ends. If the delete settles after 5 s, callers get
    // indeterminate at 3 s, and the profile stays blocked until settle runs at 5 s.
    const std::optional<LegacyRetireOutcome> outcome = co_await withTimeout(awaitOutcome(op->signal), kBudgetMs);
    if (outcome) {
        op->result.complete(*outcome);
        co_return;
    }
    m_evidence.insert(op->profileId);
    appLog(QStringLiteral("[legacy-plaintext-io] retire indeterminate; the single physical delete remains owned "
                          "until settlement profile=") +
               QString::number(op->profileId) + QStringLiteral(" budget=") + durationText(budget()) +
               QStringLiteral(" path=") + op->path,
           LogLevel::warning);
    op->result.complete(LegacyRetireOutcome::indeterminate);
}

void LegacyPlaintextIo::settle(const std::shared_ptr<RetireOp> &op, LegacyRetireOutcome outcome, const QString &error)
{
    // Only the operation still registered for the profile may change its state.
    if (m_retires.value(op->profileId) == op) {
        m_retires.remove(op->profileId);
        if (outcome == LegacyRetireOutcome::retired)
            m_evidence.remove(op->profileId);
        else
            m_evidence.insert(op->profileId);
    }
    // Completed after the entry is removed: runAsProfileWriter reports busy if it wakes and still
    // finds this operation registered.
    op->signal.complete(outcome);
    if (outcome == LegacyRetireOutcome::retired) {
        appLog(QStringLiteral("[legacy-plaintext-io] retired stable plaintext profile=") +
               QString::number(op->profileId) + QStringLiteral(" path=") + op->path);
        return;
    }
    appLog(QStringLiteral("[legacy-plaintext-io] retire failed; retained retry evidence profile=") +
               QString::number(op->profileId) + QStringLiteral(" path=") + op->path + QStringLiteral(": ") + error,
           LogLevel::warning);
}

// The outcome is dropped, since retire has already logged it and kept the evidence where needed.
QCoro::Task<void> LegacyPlaintextIo::retireLegacyPlaintext(qint64 profileId, QString path)
{
    try {
        (void)co_await retire(path, profileId);
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[secure-store] legacy 明文退役协调失败;保留文件等待下次已验证刷新 profile=") +
                   QString::number(profileId) + QStringLiteral(" path=") + path + QStringLiteral(": ") +
                   exceptionText(error),
               LogLevel::warning);
    }
}

// Admits one reader per profile. After true, the caller must call releaseReader, or retires stay
// deferred and writers are refused.
bool LegacyPlaintextIo::acquireReader(qint64 profileId)
{
    if (m_readers.contains(profileId) || m_retires.contains(profileId) || m_writers.contains(profileId))
        return false;
    m_readers.insert(profileId);
    return true;
}

// Does not start a deferred retire; the evidence stays until retire is called again and succeeds.
void LegacyPlaintextIo::releaseReader(qint64 profileId)
{
    m_readers.remove(profileId);
}

LegacyPlaintextIo &legacyPlaintextIo()
{
    static LegacyPlaintextIo io;
    return io;
}

} // namespace bw
