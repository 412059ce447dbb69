/*
 * Produces sealed hand-off entries for the store from three sources: the encrypted main bytes, an
 * already sealed payload, or plaintext. A producer first draws a ticket with beginReadyFill, then
 * decrypts or packs as needed, writes the sealed bytes to a path claimed for that ticket,
 * publishes the entry, and on the foreground paths takes it straight back with takeReady. The
 * store holds the shared state: tickets, the read fuse and the currency of keys and profiles.
 * Because that state can change during an await, ownership and currency are checked again after
 * the long waits. Sealed bytes may also be handed on as a sidecar, which gets its own buffer
 * because wiping reaches all sharers of a QByteArray.
 */
#include "storage/vault/ready_pack_producers.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/with_timeout.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/profile_owner_lock.h"
#include "storage/vault/sidecar_commit.h"
#include "storage/vault/vault_sidecar.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/vault_file_ops.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>

#include <memory>

namespace bw {

namespace {

// The job captures both arrays by value, so it holds its own references while it runs on the
// background thread, whatever becomes of this coroutine's parameters.
QCoro::Task<StagingResult> defaultWorker(QByteArray binBytes, QByteArray storageKey)
{
    auto job = [binBytes, storageKey] { return decryptAndPackInWorker(binBytes, storageKey); };
    co_return co_await runInBackground(std::move(job));
}

// One settled worker run: either result or error is set, never both. Consumers test error first
// and may then dereference result.
struct WorkerSettle
{
    std::optional<StagingResult> result;
    std::exception_ptr error;
};

// Turns an exception into a value. This lets a worker that fails after the deadline still reach
// the late callback, which takes a WorkerSettle and has to release the ticket in either case.
QCoro::Task<WorkerSettle> settleOf(QCoro::Task<StagingResult> task)
{
    WorkerSettle settle;
    try {
        settle.result = co_await task;
    } catch (...) {
        settle.error = std::current_exception();
    }
    co_return settle;
}

QString errorOf(const std::exception_ptr &error)
{
    return exceptionText(error) + QStringLiteral("\n");
}

// The pointer-and-size constructor allocates a new buffer. A plain QByteArray copy would share the
// old one, and a later zeroBytes on either side would wipe the bytes of both.
QByteArray deepCopy(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

// Builds the string from pointer and length, so the name does not have to be null-terminated.
template <class E>
QString nameOf(E value)
{
    const auto name = memberName(value);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// Base of the three outcome builders. settled and infrastructure build on it, so settledKind is
// set only together with the settled lifecycle, and failureKind only together with
// infrastructureFailure.
DirectStageOutcome lifecycle(VaultDirectLifecycle kind, QString detail = {},
                             std::optional<ReadyTicket> inFlight = std::nullopt)
{
    DirectStageOutcome outcome;
    outcome.lifecycle = kind;
    outcome.detail = std::move(detail);
    outcome.inFlight = inFlight;
    return outcome;
}

DirectStageOutcome settled(VaultDirectSettledKind kind, QString detail = {})
{
    DirectStageOutcome outcome = lifecycle(VaultDirectLifecycle::settled, std::move(detail));
    outcome.settledKind = kind;
    return outcome;
}

DirectStageOutcome infrastructure(VaultDirectInfrastructureFailureKind kind, QString detail)
{
    DirectStageOutcome outcome = settled(VaultDirectSettledKind::infrastructureFailure, std::move(detail));
    outcome.failureKind = kind;
    return outcome;
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

// Checks run from cheap to costly, and decryption is tried only on input that passes key length
// and both size bounds. Failures come back as a status with a short reason, not as an exception.
// On success the status keeps its default, which the worker compares with ok.
DecryptCheckResult checkProfileCipher(QByteArray cipher, QByteArray key)
{
    DecryptCheckResult result;
    if (key.size() != 32) {
        result.status = ProfileDecryptStatus::inputRejected;
        result.inputRejection = ProfileDecryptInputRejection::keyInvalid;
        result.reason = QStringLiteral("key-length");
        return result;
    }
    // The limit itself is admitted; only a larger blob is refused. This counts as rejected input,
    // not as corruption, so callers can tell a size limit from a damaged file.
    if (cipher.size() > kWorkerMaxBinSize) {
        result.status = ProfileDecryptStatus::inputRejected;
        result.inputRejection = ProfileDecryptInputRejection::cipherOversize;
        result.reason = QStringLiteral("oversize");
        return result;
    }
    // A blob of 27 bytes is reported as too short, one of 28 goes on to decryption. The backfill
    // code applies the same bound before it asks for the nonce of a main file.
    if (cipher.size() < 28) {
        result.status = ProfileDecryptStatus::formatCorrupt;
        result.reason = QStringLiteral("too-short");
        return result;
    }
    Expected<QByteArray, QString> opened = decryptConfigBlob(cipher, key);
    if (!opened.hasValue()) {
        result.status = ProfileDecryptStatus::authCorrupt;
        result.reason = QStringLiteral("gcm-auth");
        return result;
    }
    result.plaintext = std::move(*opened);
    return result;
}

// Decrypts and repacks in one step, so the plaintext lives only inside this call. Expected
// failures are returned as a status; an exception from packing is passed on and becomes
// WorkerSettle::error in settleOf.
StagingResult decryptAndPackInWorker(QByteArray binBytes, QByteArray storageKey)
{
    StagingResult result;
    result.binSize = binBytes.size();
    QElapsedTimer watch;
    watch.start();
    DecryptCheckResult checked = checkProfileCipher(binBytes, storageKey);
    // Whole microseconds, rounded down: 1250999 ns gives 1250.
    result.decryptMicros = watch.nsecsElapsed() / 1000;
    if (checked.status != ProfileDecryptStatus::ok) {
        switch (checked.status) {
        case ProfileDecryptStatus::authCorrupt:
            result.status = VaultStagingStatus::binAuthCorrupt;
            break;
        case ProfileDecryptStatus::formatCorrupt:
            result.status = VaultStagingStatus::binFormatCorrupt;
            break;
        default:
            result.status = VaultStagingStatus::binInputRejected;
            break;
        }
        // The status binInputRejected covers two causes. The cause travels separately so that
        // runDirectStage can report binOversize or keyInvalid.
        if (checked.inputRejection)
            result.inputRejection = *checked.inputRejection == ProfileDecryptInputRejection::cipherOversize
                                        ? VaultBinInputRejection::cipherOversize
                                        : VaultBinInputRejection::keyInvalid;
        result.detail = checked.reason.isEmpty() ? QStringLiteral("bin-failed") : checked.reason;
        return result;
    }
    watch.restart();
    HandoffPack pack;
    // Packing may throw while the plaintext is still in memory, so it is wiped before the
    // exception travels on.
    try {
        pack = packForHandoff(checked.plaintext);
    } catch (...) {
        zeroBytes(checked.plaintext);
        throw;
    }
    // Wiped before the result is filled in, so the refusal path below has no plaintext left to
    // take care of either.
    zeroBytes(checked.plaintext);
    result.packMicros = watch.nsecsElapsed() / 1000;
    result.plainSize = pack.rawSize;
    result.compressedSize = pack.compressedSize;
    // A refusal is a normal result, not an error. The sizes are already set at this point, so the
    // timing log can show how large the refused payload was.
    if (!pack.payload) {
        result.status = VaultStagingStatus::payloadRejected;
        result.detail = pack.refusal.value_or(QStringLiteral("refused"));
        return result;
    }
    // The status is not touched here: the default stands for success, and the caller then expects
    // cipher and key to be filled.
    result.cipher = std::move(pack.payload->sealed);
    result.key = std::move(pack.payload->key);
    return result;
}

// Only logs, and swallows whatever logging throws, because callers still have a ticket to release
// and bytes to wipe afterwards. The spawn figure is what remains of the worker time: 120 ms with
// decryptMicros 30500 and packMicros 9500 gives 120 - 30.5 - 9.5 = 80.0 ms. For a late result,
// worker and spawn are marked as upper bounds.
void logStagingTiming(const QString &label, const StagingResult &result, bool first, bool late, qint64 workerMs)
{
    try {
        const QString mark = late ? QStringLiteral("(上界)") : QString();
        const double decrypt = double(result.decryptMicros) / 1000.0;
        const double pack = double(result.packMicros) / 1000.0;
        appLog(QStringLiteral("[vault] ") + label + QStringLiteral(" worker=") + QString::number(workerMs) +
               QStringLiteral("ms") + mark + QStringLiteral(" spawn=") + oneDecimal(double(workerMs) - decrypt - pack) +
               QStringLiteral("ms") + mark + QStringLiteral(" decrypt=") + oneDecimal(decrypt) +
               QStringLiteral("ms pack=") + oneDecimal(pack) + QStringLiteral("ms first=") +
               (first ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" status=") +
               nameOf(result.status) + QStringLiteral(" bin=") + QString::number(result.binSize) +
               QStringLiteral("B plain=") + QString::number(result.plainSize) + QStringLiteral("B cipher=") +
               QString::number(result.compressedSize) + QStringLiteral("B"));
    } catch (...) {
    }
}

// Writes the sealed bytes to a claimed path and publishes them under the ticket. It returns no
// result and logs failures instead of throwing them, so a caller learns the outcome by checking
// the store and calling takeReady. It takes over the cipher: the buffer ends up in the published
// entry or is wiped, so callers must not use it afterwards.
QCoro::Task<void> writeSealedClone(HandoffStore &store, ReadyTicket ticket, QByteArray cipher, QString key,
                                   OwnerCheck ownerCheck, std::optional<TimeBudget> budget)
{
    QString path;
    QString failedPath;
    bool published = false;
    // Shared with the callback, so the slot stays valid even if the callback is still held
    // somewhere after this coroutine has ended.
    auto lateWrite = std::make_shared<std::optional<PendingIo>>();
    try {
        const std::optional<QString> claimed = store.claimReadyPath(ticket, ownerCheck);
        if (!claimed) {
            zeroBytes(cipher);
            co_return;
        }
        path = *claimed;
        // With a caller's budget only the time left of it may be used; a detached refill has no
        // budget and gets the fixed limit.
        const qint64 writeMs = budget ? remainingBudgetMs(*budget) : kReadyCloneWriteMs;
        const bool written = co_await writeHandoffFileBounded(store, path, cipher, writeMs,
                                                              [lateWrite](PendingIo pending) { *lateWrite = pending; });
        // The write may have run out of time and still be reading the buffer. Wiping it now could
        // put zeros into the file, so the wipe is tied to the pending operation, if one was
        // reported.
        if (!written) {
            store.releaseTicket(ticket);
            store.disableVaultCompute(QStringLiteral("ready_clone_write_failed"));
            zeroWhenSettled(cipher, *lateWrite);
            co_return;
        }
        // The entry shares the cipher buffer, so from publication on it must not be wiped here.
        // The descriptor carries just the file name, not the directory: for "/a/b/c" it holds "c".
        ReadyEntry entry{ticket.key, path, VaultDescriptor{QFileInfo(path).fileName(), key}, cipher};
        const auto fill = store.publishProduced(ticket, std::move(entry), ownerCheck,
                                                QStringLiteral("clone-owner-lost"),
                                                QStringLiteral("ready-clone-replaced"));
        // For anything but stale, this function has no more claim on file and buffer. Setting
        // published first keeps the handler below from wiping bytes that the entry still uses, for
        // example if the log call throws.
        if (fill != HandoffStore::Produced::stale) {
            published = true;
            if (fill == HandoffStore::Produced::ownerLost)
                co_return;
            appLog(QStringLiteral("[vault-ready] sealed clone ready profile=") + QString::number(ticket.key.profileId) +
                   QStringLiteral(" cipher=") + QString::number(cipher.size()) + QStringLiteral("B"));
            co_return;
        }
        // A stale ticket means the entry was not accepted, so the file just written and the bytes
        // in memory are both left for this function to remove.
        co_await deleteBestEffort(store, path, QStringLiteral("ready-clone-stale"));
        zeroBytes(cipher);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        store.releaseTicket(ticket);
        store.disableVaultCompute(QStringLiteral("ready_clone_error"));
        appLog(QStringLiteral("[vault-ready] sealed clone 失败，后续回现役 path 腿: ") + errorOf(error),
               LogLevel::warning);
        if (!published)
            zeroWhenSettled(cipher, *lateWrite);
        // C++ forbids co_await inside a handler, so the path is remembered here and the deletion
        // runs after the block. It stays empty if the failure came before a path was claimed, and
        // then nothing is deleted.
        failedPath = path;
    }
    if (!failedPath.isEmpty())
        co_await deleteBestEffort(store, failedPath, QStringLiteral("ready-clone-error"));
}

// Registers a refill that reuses the key and sealed bytes of the taken entry under a new ticket
// and path, so nothing is decrypted or packed again. The owner check is empty here, so currency
// rests on the ticket and the store alone.
void installReadyCloneProducer(HandoffStore &store)
{
    store.setReadyRefill([](HandoffStore &owner, ReadyTicket ticket, ReadyEntry taken) {
        // Nobody awaits the clone; the coroutine keeps itself alive until it ends.
        writeSealedClone(owner, ticket, std::move(taken.cipher), taken.descriptor.key, {});
    });
}

// Handles a ready miss within the budget: decrypt and pack in a worker, publish, take back at
// once. The order matters: refusals that need no ticket come first, and once a ticket is drawn it
// is released on failure, passed to writeSealedClone, or left to onLate after a timeout. The
// outcome separates a lost owner, a busy store, a bad main file and a failure of the mechanism
// itself.
QCoro::Task<DirectStageOutcome> runDirectStage(HandoffStore &store, ReadyTakeResult read, QByteArray binBytes,
                                               SecretBytes storageKey, TimeBudget budget, qint64 connectionGeneration,
                                               PersistentBackfill persistentBackfill, OnReadyHit onHit,
                                               OwnerCheck ownerCheck)
{
    const ReadyKey key = read.key;
    const QString profile = QString::number(key.profileId);
    // Anything but a miss ends the stage here. An empty kind is not equal to busySameKey, so with
    // a ticket in flight it is reported as busyOther; without one the detail reads
    // "take-disabled".
    if (!read.kind || *read.kind != VaultReadyTakeKind::miss) {
        if (read.inFlight)
            co_return lifecycle(read.kind == VaultReadyTakeKind::busySameKey ? VaultDirectLifecycle::stillInFlightSameKey
                                                                            : VaultDirectLifecycle::busyOther,
                                {}, read.inFlight);
        co_return lifecycle(VaultDirectLifecycle::notStarted,
                            QStringLiteral("take-") + (read.kind ? nameOf(*read.kind) : QStringLiteral("disabled")));
    }
    if ((ownerCheck && !ownerCheck()) || !store.profileCurrent(key))
        co_return lifecycle(VaultDirectLifecycle::ownerLost);
    if (store.readFuse() != VaultReadFuseState::none)
        co_return lifecycle(VaultDirectLifecycle::notStarted, QStringLiteral("vault-read-disabled"));
    // Checked before a ticket is drawn, so there is nothing to release. The fuse is tripped as on
    // a real timeout, and the read fuse check above then turns later calls away while it stays
    // set.
    if (remainingBudgetMs(budget) <= 0) {
        store.tripReadFuse(VaultReadFuseState::computeDisabled, QStringLiteral("direct_stage_budget_exhausted"));
        co_return lifecycle(VaultDirectLifecycle::notStarted, QStringLiteral("direct-stage-budget-exhausted"));
    }
    const ReadyStartResult start = store.beginReadyFill(key, VaultReadyProducerKind::stageBinCipher);
    // Without a ticket no work may start. A busy answer is passed on as busy only if it names the
    // ticket in flight; otherwise it falls through to the general "start-without-owner".
    if (!start.ticket) {
        switch (start.kind) {
        case VaultReadyStartKind::stale:
        case VaultReadyStartKind::mutating:
            co_return lifecycle(VaultDirectLifecycle::ownerLost);
        case VaultReadyStartKind::busySameKey:
            if (start.inFlight)
                co_return lifecycle(VaultDirectLifecycle::stillInFlightSameKey, {}, start.inFlight);
            break;
        case VaultReadyStartKind::busyOther:
            if (start.inFlight)
                co_return lifecycle(VaultDirectLifecycle::busyOther, {}, start.inFlight);
            break;
        // The store already knows that this key's payload is refused, so the stage settles without
        // decrypting and packing again.
        case VaultReadyStartKind::knownPayloadRejected:
            co_return settled(VaultDirectSettledKind::payloadRejected, QStringLiteral("known-payload-rejected"));
        default:
            break;
        }
        co_return lifecycle(VaultDirectLifecycle::notStarted, QStringLiteral("start-without-owner"));
    }
    const ReadyTicket ticket = *start.ticket;
    const bool first = store.noteDirectStage();
    const qint64 startedMs = clock().monotonicMs();

    DirectStageWorker worker = directStageWorkerHook().current();
    if (!worker)
        worker = defaultWorker;
    // A late result keeps the ticket until it lands, so no second stage of
    // the same profile starts meanwhile; it never publishes, it only leaves a
    // sidecar for the next start.
    HandoffStore *storePtr = &store;
    // The worker seam takes a QByteArray: this copy is zeroed (with every
    // sharer, the worker's own included) once the worker has settled.
    QByteArray workerKey = storageKey.toByteArray();
    // From here workerKey is the one copy this function has to look after.
    storageKey.clear();
    // Runs only if the worker misses the deadline. By then the coroutine may be gone, so
    // everything is captured by value except the store, which must outlive the worker. It is
    // mutable because it wipes its captured key.
    auto onLate = [storePtr, ticket, first, startedMs, persistentBackfill, ownerCheck, profile,
                   workerKey](WorkerSettle late) mutable {
        zeroBytes(workerKey);
        if (late.error) {
            appLog(QStringLiteral("[vault] direct staging 迟到失败: ") + errorOf(late.error), LogLevel::warning);
            storePtr->releaseTicket(ticket);
            return;
        }
        StagingResult &result = *late.result;
        logStagingTiming(QStringLiteral("direct late (已超时,仅供归因)"), result, first, true,
                         clock().monotonicMs() - startedMs);
        // The late payload is of use only if it is complete and the owner still stands. It is
        // never published, as the caller has been told of the timeout by then.
        if (result.status == VaultStagingStatus::ok && !result.cipher.isEmpty() && !result.key.isEmpty() &&
            (!ownerCheck || ownerCheck()) && persistentBackfill) {
            try {
                persistentBackfill(SealedPayload{result.cipher, result.key});
                appLog(QStringLiteral("[vault-ready] direct late sealed payload queued for generation-checked "
                                      "backfill profile=") +
                       profile);
                // The payload handed over shares this buffer. Dropping the reference instead of
                // wiping keeps it intact, and the zeroBytes below then meets an empty array. If
                // the callback throws, this line is skipped and the bytes are wiped.
                result.cipher = QByteArray();
            } catch (...) {
                appLog(QStringLiteral("[vault-ready] direct late backfill handoff failed profile=") + profile +
                           QStringLiteral(": ") + errorOf(std::current_exception()),
                       LogLevel::warning);
            }
        }
        zeroBytes(result.cipher);
        // Comes last, so the profile counts as busy until the late result has been dealt with.
        storePtr->releaseTicket(ticket);
    };
    // The budget can run out between the check above and this point. The lower bound of 1 ms makes
    // a remaining time of 0 a very short wait instead of passing on zero.
    std::optional<WorkerSettle> settle = co_await withTimeout(settleOf(worker(binBytes, workerKey)),
                                                              std::max<qint64>(1, remainingBudgetMs(budget)),
                                                              std::function<void(WorkerSettle)>(onLate));
    // Only when the worker is done. After a timeout it may still be reading the key, and onLate
    // wipes it.
    if (settle)
        zeroBytes(workerKey);
    // The ticket is deliberately not released: it goes back to the caller as the one in flight,
    // and onLate releases it when the worker ends.
    if (!settle) {
        store.tripReadFuse(VaultReadFuseState::computeDisabled, QStringLiteral("direct_stage_timeout"));
        appLog(QStringLiteral("[vault] direct stage timed out after ") +
                   QString::number((budget.total - remainingBudget(budget)).count() / 1000) +
                   QStringLiteral("ms —— 本次退明文腿"),
               LogLevel::warning);
        co_return lifecycle(VaultDirectLifecycle::stillInFlightSameKey, {}, ticket);
    }
    if (settle->error) {
        store.releaseTicket(ticket);
        store.tripReadFuse(VaultReadFuseState::computeDisabled, QStringLiteral("direct_stage_error"));
        appLog(QStringLiteral("[vault] direct stage failed: ") + errorOf(settle->error), LogLevel::warning);
        // This failure kind is the only one that inlineSealedRecovery accepts, so changing it here
        // would switch that recovery off.
        co_return infrastructure(VaultDirectInfrastructureFailureKind::stageTaskFailedAfterRawSettled,
                                 QStringLiteral("direct-stage-error"));
    }
    StagingResult result = std::move(*settle->result);
    const qint64 workerMs = clock().monotonicMs() - startedMs;
    // Sign-out, a switch or a change to the profile may have happened while the worker ran. The
    // sealed bytes then belong to an old state and must not be published.
    if ((ownerCheck && !ownerCheck()) || !store.ticketCurrent(ticket, true) || !store.profileCurrent(key)) {
        zeroBytes(result.cipher);
        store.releaseTicket(ticket);
        co_return lifecycle(VaultDirectLifecycle::ownerLost);
    }
    // Stands between the profile check and the key check. If reads are off and the key is outdated
    // as well, the outcome is an infrastructure failure, not a lost owner.
    if (store.readsOff()) {
        zeroBytes(result.cipher);
        store.releaseTicket(ticket);
        co_return infrastructure(VaultDirectInfrastructureFailureKind::readsDisabledAfterSettle,
                                 QStringLiteral("vault-read-disabled-after-settle"));
    }
    if (!store.keyCurrent(key)) {
        zeroBytes(result.cipher);
        store.releaseTicket(ticket);
        co_return lifecycle(VaultDirectLifecycle::ownerLost);
    }
    logStagingTiming(QStringLiteral("direct worker settled"), result, first, false, workerMs);
    // Each case but ok gives the ticket back before it returns. A refused payload uses
    // releaseTicketRejected, which keeps a refusal by size apart from an ordinary release.
    switch (result.status) {
    case VaultStagingStatus::payloadRejected:
        store.releaseTicketRejected(ticket);
        co_return settled(VaultDirectSettledKind::payloadRejected, result.detail);
    case VaultStagingStatus::binInputRejected:
        store.releaseTicket(ticket);
        // Whatever is not cipherOversize is reported as keyInvalid.
        co_return settled(result.inputRejection == VaultBinInputRejection::cipherOversize
                              ? VaultDirectSettledKind::binOversize
                              : VaultDirectSettledKind::keyInvalid,
                          result.detail);
    case VaultStagingStatus::binFormatCorrupt:
        store.releaseTicket(ticket);
        co_return settled(VaultDirectSettledKind::binFormatCorrupt, result.detail);
    case VaultStagingStatus::binAuthCorrupt:
        store.releaseTicket(ticket);
        co_return settled(VaultDirectSettledKind::binAuthCorrupt, result.detail);
    case VaultStagingStatus::ok:
        break;
    }

    // writeSealedClone takes over the buffer of result.cipher and may wipe it or publish it. The
    // backfill further down needs bytes that are still intact then, hence a separate buffer.
    QByteArray copy = deepCopy(result.cipher);
    if (ownerCheck && !ownerCheck()) {
        store.releaseTicket(ticket);
        zeroBytes(result.cipher);
        zeroBytes(copy);
        co_return lifecycle(VaultDirectLifecycle::ownerLost);
    }
    try {
        // The ticket passes to writeSealedClone here, so the early returns below wipe only the
        // copy and do not release it again. Success is not reported back; the checks and takeReady
        // that follow find out.
        co_await writeSealedClone(store, ticket, result.cipher, result.key, ownerCheck, budget);
        if ((ownerCheck && !ownerCheck()) || !store.profileCurrent(key)) {
            zeroBytes(copy);
            co_return lifecycle(VaultDirectLifecycle::ownerLost);
        }
        if (store.readsOff()) {
            zeroBytes(copy);
            co_return infrastructure(VaultDirectInfrastructureFailureKind::readsDisabledAfterMaterialize,
                                     QStringLiteral("vault-read-disabled-after-materialize"));
        }
        if (!store.keyCurrent(key)) {
            zeroBytes(copy);
            co_return lifecycle(VaultDirectLifecycle::ownerLost);
        }
        ReadyTakeResult taken = store.takeReady(key.authGeneration, connectionGeneration, ownerCheck, key.profileId, onHit);
        // Reached without a payload if, for instance, the clone was not published or was no longer
        // there to take.
        if (!taken.payload) {
            zeroBytes(copy);
            co_return infrastructure(VaultDirectInfrastructureFailureKind::consumeNoSource,
                                     QStringLiteral("direct-consume-no-source"));
        }
        // The hit is already secured, so a failing backfill costs only the sidecar. After a
        // successful hand-over the copy belongs to the receiver and is not wiped here.
        if (persistentBackfill) {
            try {
                persistentBackfill(SealedPayload{copy, result.key});
            } catch (...) {
                zeroBytes(copy);
                appLog(QStringLiteral("[vault-ready] direct persistent handoff failed profile=") + profile +
                           QStringLiteral(": ") + errorOf(std::current_exception()),
                       LogLevel::warning);
            }
        } else {
            zeroBytes(copy);
        }
        appLog(QStringLiteral("[vault-ready] direct miss consumed profile=") + profile);
        DirectStageOutcome outcome = settled(VaultDirectSettledKind::ready);
        outcome.taken = std::move(taken.payload);
        co_return outcome;
    } catch (...) {
        store.releaseTicket(ticket);
        store.tripReadFuse(VaultReadFuseState::computeDisabled, QStringLiteral("direct_publish_error"));
        appLog(QStringLiteral("[vault-ready] direct publish failed: ") + errorOf(std::current_exception()),
               LogLevel::warning);
        zeroBytes(copy);
    }
    // Reached only through the handler, since each path inside the try block returns.
    co_return infrastructure(VaultDirectInfrastructureFailureKind::materializationFailed,
                             QStringLiteral("direct-publish-error"));
}

// Takes an already sealed payload through the same publish-and-take path, without decrypting.
// Until writeSealedClone is called, each return wipes the cipher itself; after that the buffer is
// no longer its concern.
QCoro::Task<HydrateOutcome> consumePersistentReady(HandoffStore &store, TimeBudget budget,
                                                   qint64 connectionGeneration, QByteArray cipher, QString key,
                                                   OwnerCheck ownerCheck, OnReadyHit onHit, ReadyKey readKey)
{
    auto kind = [](VaultReadyHydrateKind k) { return HydrateOutcome{k, std::nullopt}; };
    if ((ownerCheck && !ownerCheck()) || !store.profileCurrent(readKey)) {
        zeroBytes(cipher);
        co_return kind(VaultReadyHydrateKind::ownerLost);
    }
    if (store.readsOff()) {
        zeroBytes(cipher);
        co_return kind(VaultReadyHydrateKind::mechanismFallback);
    }
    const ReadyStartResult start = store.beginReadyFill(readKey, VaultReadyProducerKind::cloneSealed);
    if (!start.ticket) {
        zeroBytes(cipher);
        // Stale and mutating mean that the key no longer fits the store's state. Other refusals,
        // such as a busy store, only mean that there was no place for this fill.
        const bool lost = start.kind == VaultReadyStartKind::stale || start.kind == VaultReadyStartKind::mutating;
        co_return kind(lost ? VaultReadyHydrateKind::ownerLost : VaultReadyHydrateKind::noAdmission);
    }
    co_await writeSealedClone(store, *start.ticket, cipher, key, ownerCheck, budget);
    if ((ownerCheck && !ownerCheck()) || !store.profileCurrent(readKey))
        co_return kind(VaultReadyHydrateKind::ownerLost);
    if (store.readsOff())
        co_return kind(VaultReadyHydrateKind::mechanismFallback);
    if (!store.keyCurrent(readKey))
        co_return kind(VaultReadyHydrateKind::ownerLost);
    ReadyTakeResult taken =
        store.takeReady(readKey.authGeneration, connectionGeneration, ownerCheck, readKey.profileId, onHit);
    if (taken.payload) {
        appLog(QStringLiteral("[vault-ready] persistent ready consumed profile=") + QString::number(readKey.profileId));
        co_return HydrateOutcome{VaultReadyHydrateKind::ready, std::move(taken.payload)};
    }
    // With the fuse untouched, the miss concerns just this entry. With any other fuse state the
    // mechanism itself is out of use, and the caller is told to fall back.
    co_return kind(store.readFuse() == VaultReadFuseState::none ? VaultReadyHydrateKind::noAdmission
                                                              : VaultReadyHydrateKind::mechanismFallback);
}


namespace {

// Equals 1 MiB. Plaintext of exactly 1048576 bytes is admitted, 1048577 is refused. The log text
// in inlineSealedRecovery repeats the number and has to change with it.
constexpr qint64 kInlineRecoveryRawLimit = 1048576;

void warnLine(const QString &text)
{
    appLog(text, LogLevel::warning);
}

} // namespace

// Second attempt after a failed worker task: packs plaintext the caller already holds and passes
// it to consumePersistentReady. packForHandoff is called directly and not through runInBackground,
// so it holds up the calling thread; the size limit keeps that short. The plaintext is only
// viewed, and wiping it stays with the caller.
QCoro::Task<HydrateOutcome> inlineSealedRecovery(HandoffStore &store, TimeBudget budget, qint64 connectionGeneration,
                                                 DirectStageOutcome outcome, PersistentBackfill persistentBackfill,
                                                 OwnerCheck ownerCheck, QByteArrayView plaintext, OnReadyHit onHit,
                                                 ReadyKey readKey)
{
    const QString profile = QString::number(readKey.profileId);
    auto kind = [](VaultReadyHydrateKind k) { return HydrateOutcome{k, std::nullopt}; };
    // Other failures are not retried here. A timeout, for instance, may leave a worker running
    // that still holds the ticket.
    if (outcome.failureKind != VaultDirectInfrastructureFailureKind::stageTaskFailedAfterRawSettled)
        co_return kind(VaultReadyHydrateKind::noAdmission);
    if ((ownerCheck && !ownerCheck()) || !store.keyCurrent(readKey))
        co_return kind(VaultReadyHydrateKind::ownerLost);
    if (store.readsOff() || remainingBudgetMs(budget) <= 0)
        co_return kind(VaultReadyHydrateKind::mechanismFallback);
    if (plaintext.size() > kInlineRecoveryRawLimit) {
        warnLine(QStringLiteral("[vault-ready] inline sealed recovery raw admission rejected profile=") + profile +
                 QStringLiteral(" raw=") + QString::number(plaintext.size()) + QStringLiteral("B limit=1048576B"));
        co_return kind(VaultReadyHydrateKind::noAdmission);
    }
    HandoffPack pack;
    try {
        pack = packForHandoff(plaintext);
    } catch (...) {
        warnLine(QStringLiteral("[vault-ready] inline sealed recovery pack failed profile=") + profile +
                 QStringLiteral(": ") + errorOf(std::current_exception()));
        co_return kind(VaultReadyHydrateKind::mechanismFallback);
    }
    if (!pack.payload) {
        warnLine(QStringLiteral("[vault-ready] inline sealed recovery rejected profile=") + profile +
                 QStringLiteral(" reason=") + pack.refusal.value_or(QString()) + QStringLiteral(" raw=") +
                 QString::number(pack.rawSize) + QStringLiteral("B compressed=") +
                 QString::number(pack.compressedSize) + QStringLiteral("B"));
        co_return kind(VaultReadyHydrateKind::noAdmission);
    }
    // consumePersistentReady wipes or gives away the sealed buffer, so the backfill needs bytes of
    // its own.
    QByteArray copy = deepCopy(pack.payload->sealed);
    const QString packKey = pack.payload->key;
    HydrateOutcome result = kind(VaultReadyHydrateKind::mechanismFallback);
    try {
        result = co_await consumePersistentReady(store, budget, connectionGeneration, pack.payload->sealed, packKey,
                                                 ownerCheck, onHit, readKey);
        // Only a payload that was really published and taken is made persistent; with any other
        // result the copy is wiped at the end.
        if (result.kind == VaultReadyHydrateKind::ready) {
            if (persistentBackfill) {
                try {
                    persistentBackfill(SealedPayload{copy, packKey});
                    // Lets go of the buffer without wiping it, since the receiver may still share
                    // it. The final zeroBytes then has nothing to do.
                    copy = QByteArray();
                } catch (...) {
                    warnLine(QStringLiteral("[vault-ready] inline recovery persistent handoff failed profile=") +
                             profile + QStringLiteral(": ") + errorOf(std::current_exception()));
                }
            }
            appLog(QStringLiteral("[vault-ready] inline sealed recovery consumed profile=") + profile +
                   QStringLiteral(" raw=") + QString::number(pack.rawSize) + QStringLiteral("B compressed=") +
                   QString::number(pack.compressedSize) + QStringLiteral("B"));
        }
    } catch (...) {
        warnLine(QStringLiteral("[vault-ready] inline sealed recovery failed profile=") + profile +
                 QStringLiteral(": ") + errorOf(std::current_exception()));
        result = kind(VaultReadyHydrateKind::mechanismFallback);
    }
    // Takes effect when the copy was not handed over: no hit, no backfill callback, or an
    // exception.
    zeroBytes(copy);
    co_return result;
}

namespace {

// Detached counterpart of writeSealedClone that starts from plaintext. The arguments come by
// value, so the coroutine owns them after the caller has returned; the store comes as a pointer
// and must outlive it. There is no caller to report to, so results show only in the store and the
// log.
QCoro::Task<void> fillReadyInBackground(HandoffStore *store, QByteArray binBytes, SecretBytes storageKey,
                                        OwnerCheck ownerCheck, SecretBytes input, qint64 profileId, ReadyTicket ticket)
{
    const QString profile = QString::number(profileId);
    QString path;
    QString failedPath;
    QByteArray cipher;
    auto lateWrite = std::make_shared<std::optional<PendingIo>>();
    try {
        const std::optional<QString> claimed = store->claimReadyPath(ticket, ownerCheck);
        if (!claimed)
            co_return;
        path = *claimed;
        // The job owns the plaintext from here and wipes it as soon as it is
        // packed (or with the last holder, should the pack throw).
        auto held = std::make_shared<SecretBytes>(std::move(input));
        auto job = [held] {
            HandoffPack packed = packForHandoff(held->view());
            held->clear();
            return packed;
        };
        HandoffPack pack = co_await runInBackground(std::move(job));
        if (!pack.payload) {
            // The refusal concerns this payload alone, so compute stays enabled, unlike after a
            // failed write.
            store->releaseTicketRejected(ticket);
            warnLine(QStringLiteral("[vault-ready] pack-only 被尺寸闸拒绝 reason=") + pack.refusal.value_or(QString()) +
                     QStringLiteral(" raw=") + QString::number(pack.rawSize) + QStringLiteral("B compressed=") +
                     QString::number(pack.compressedSize) + QStringLiteral("B"));
            co_return;
        }
        cipher = pack.payload->sealed;
        const QString key = pack.payload->key;
        // Packing may have taken a while. Checking here avoids writing a file for an owner that is
        // gone.
        if (ownerCheck && !ownerCheck()) {
            store->releaseTicket(ticket);
            zeroBytes(cipher);
            co_return;
        }
        const bool written = co_await writeHandoffFileBounded(*store, path, cipher, kReadyCloneWriteMs,
                                                              [lateWrite](PendingIo pending) { *lateWrite = pending; });
        if (!written) {
            store->releaseTicket(ticket);
            zeroWhenSettled(cipher, *lateWrite);
            store->disableVaultCompute(QStringLiteral("ready_pack_write_failed"));
            co_return;
        }
        ReadyEntry entry{ticket.key, path, VaultDescriptor{QFileInfo(path).fileName(), key}, cipher};
        const auto fill = store->publishProduced(ticket, std::move(entry), ownerCheck,
                                                 QStringLiteral("pack-owner-lost"), QStringLiteral("ready-replaced"));
        if (fill == HandoffStore::Produced::stale) {
            co_await deleteBestEffort(*store, path, QStringLiteral("ready-pack-stale"));
            zeroBytes(cipher);
            co_return;
        }
        if (fill == HandoffStore::Produced::ownerLost)
            co_return;
        appLog(QStringLiteral("[vault-ready] pack-only ready profile=") + profile + QStringLiteral(" cipher=") +
               QString::number(cipher.size()) + QStringLiteral("B"));
        // The main bytes are needed to tie the sidecar to the file it belongs to. If fewer than 28
        // are given, the entry is still ready in memory, but no sidecar is written.
        if (binBytes.size() >= 28) {
            // The published entry shares cipher, and scheduleUpgradeBackfill wipes its payload
            // when it ends. Without a separate buffer that would destroy the live entry.
            SealedPayload payload{deepCopy(cipher), key};
            scheduleUpgradeBackfill(mainCipherNonceHex(binBytes), std::move(storageKey), ownerCheck,
                                    std::move(payload), profileId);
        }
    } catch (...) {
        store->releaseTicket(ticket);
        failedPath = path;
        zeroWhenSettled(cipher, *lateWrite);
        store->disableVaultCompute(QStringLiteral("ready_pack_error"));
        warnLine(QStringLiteral("[vault-ready] pack-only 失败，后续回现役 path 腿: ") + errorOf(std::current_exception()));
    }
    input.clear();
    storageKey.clear();
    if (!failedPath.isEmpty())
        co_await deleteBestEffort(*store, failedPath, QStringLiteral("ready-pack-error"));
}

} // namespace

// Admission is decided before the function returns: fuse, owner and ticket are checked here, and
// only the packing and writing run detached. If any check fails it returns silently, since a ready
// entry merely saves time later.
void fillReadyFromPlaintext(HandoffStore &store, QByteArray binBytes, SecretBytes storageKey, OwnerCheck ownerCheck,
                            SecretBytes plaintext, qint64 profileId, ReadyKey readKey)
{
    if (store.readFuse() != VaultReadFuseState::none || (ownerCheck && !ownerCheck()))
        return;
    const ReadyStartResult start = store.beginReadyFill(readKey, VaultReadyProducerKind::packPlaintext);
    if (!start.ticket)
        return;
    // Nobody awaits it; the coroutine keeps itself alive until it ends.
    fillReadyInBackground(&store, std::move(binBytes), std::move(storageKey), std::move(ownerCheck),
                          std::move(plaintext), profileId, *start.ticket);
}

// Writes the sidecar for a main file, provided that file is still the one the payload came from.
// It waits its turn in the profile-owner queue, reads the main file afresh and compares nonces
// before it encodes and commits. The owner is checked again after each wait.
QCoro::Task<void> scheduleUpgradeBackfill(QString nonceHex, SecretBytes storageKeyCopy, OwnerCheck ownerCheck,
                                          SealedPayload payload, qint64 profileId)
{
    const QString id = QString::number(profileId);
    if (!ownerCheck || ownerCheck()) {
        // Captures by reference, which holds because body is a named local and this coroutine
        // awaits the queue before it goes on to wipe the payload and the key.
        auto body = [&](ProfileOwnerContext) -> QCoro::Task<void> {
            if (ownerCheck && !ownerCheck())
                co_return;
            // Started inside the queue, so time spent waiting for other work on the profile does
            // not count against the commit.
            const TimeBudget budget = startTimeBudgetMs(kSidecarCommitBudgetMs);
            const QString binPath = profileBinPath(profileId);
            if (remainingBudgetMs(budget) <= 0)
                co_return;
            auto job = [binPath] {
                QFile file(binPath);
                // A file that cannot be opened yields an empty array. The length check below then
                // discards the backfill, so a deleted profile gets no new sidecar.
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            // An empty optional means that the time ran out, not that the file was empty. Bytes
            // that arrive later are wiped by the callback.
            std::optional<QByteArray> bin = co_await runInBackground(std::move(job), remainingBudgetMs(budget),
                                                                     [](QByteArray late) { zeroBytes(late); });
            if (!bin) {
                warnLine(QStringLiteral("[vault-persistent] upgrade backfill main read timed out profileId=") + id +
                         QStringLiteral(" path=") + binPath + QStringLiteral(": read still running\n"));
                co_return;
            }
            // Saving a profile anew encrypts it under another nonce, so a different nonce shows
            // that the main file was replaced in the meantime. A sidecar made from the old payload
            // would then pair outdated content with the new file. The length is tested first, so
            // the nonce is never asked of a blob that is too short.
            if (bin->size() < 28 || mainCipherNonceHex(*bin) != nonceHex) {
                appLog(QStringLiteral("[vault-persistent] upgrade backfill discarded after main changed profileId=") +
                       id + QStringLiteral(" path=") + binPath);
                co_return;
            }
            if (ownerCheck && !ownerCheck())
                co_return;
            QByteArray sidecar = encodeVaultSidecar(*bin, storageKeyCopy.view(), payload.cipher, payload.key, profileId);
            if (ownerCheck && !ownerCheck()) {
                zeroBytes(sidecar);
                co_return;
            }
            // The target path is derived from the bytes just read, the same ones the sidecar was
            // encoded against, so name and content refer to the same main file.
            const QString readyPath = vaultReadyPathFor(binPath, *bin);
            if (co_await commitReadySidecar(budget, std::move(sidecar), readyPath, profileId, ownerCheck))
                appLog(QStringLiteral("[vault-persistent] upgrade backfill committed profileId=") + id +
                       QStringLiteral(" path=") + readyPath);
        };
        try {
            // The queue label carries the profile id: profile 7 gives "vaultReadyBackfill#7".
            co_await runInProfileOwnerQueue(QStringLiteral("vaultReadyBackfill#") + id, body);
        } catch (...) {
            // The sidecar is an optional extra. A failure is logged and goes no further, and the
            // main file has only been read.
            warnLine(QStringLiteral("[vault-persistent] upgrade backfill failed，保留现役腿 profileId=") + id +
                     QStringLiteral(": ") + errorOf(std::current_exception()));
        }
    }
    // Reached in all cases: the early returns above leave only the inner coroutine, and the
    // handler catches what the queue throws. Payload and key are therefore wiped even if the owner
    // was already gone at the start.
    zeroBytes(payload.cipher);
    storageKeyCopy.clear();
}

} // namespace bw
