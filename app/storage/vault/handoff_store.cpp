#include "storage/vault/handoff_store.h"

#include "models/records/app_log.h"
#include "models/values/record.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"
#include "storage/files/managed_temp.h"
#include "platform/random_hex.h"
#include "storage/files/vault_file_ops.h"

#include <QRegularExpression>

#include <chrono>

namespace bw {

namespace {

constexpr qint64 kDeleteWatchdogMs = 10000;

QString durationOfMs(qint64 ms)
{
    return durationText(std::chrono::milliseconds(ms));
}

QCoro::Task<void> runAfterSettled(PendingIo pending, std::function<void(const IoResult &)> action)
{
    try {
        const IoResult outcome = co_await pending;
        action(outcome);
    } catch (...) {
    }
}

struct LaneResult
{
    bool ok = true;
    QString error;
};

QCoro::Task<void> runLaneOp(SettleSignal predecessor, SettleSignal mine, std::function<QCoro::Task<void>()> op,
                            SharedResult<LaneResult> result)
{
    co_await predecessor;
    LaneResult outcome;
    try {
        co_await op();
    } catch (const std::exception &error) {
        outcome = {false, exceptionText(error)};
    } catch (...) {
        outcome = {false, QStringLiteral("unknown error")};
    }
    mine.complete();
    result.resolve(std::move(outcome));
}

QCoro::Task<LaneResult> awaitLane(SharedResult<LaneResult> result)
{
    co_return co_await result;
}

} // namespace

void afterSettled(PendingIo pending, std::function<void(const IoResult &)> action)
{
    runAfterSettled(std::move(pending), std::move(action));
}

void zeroWhenSettled(QByteArray buffer, std::optional<PendingIo> pending)
{
    if (!pending || pending->isSettled()) {
        zeroBytes(buffer);
        return;
    }
    afterSettled(*pending, [buffer](const IoResult &) mutable { zeroBytes(buffer); });
}

// ---- ReadySlot ------------------------------------------------------------

ReadyKey ReadySlot::readyKeyFor(qint64 profileId, qint64 authGeneration) const
{
    return {profileId, profileEpochs.value(profileId), storeEpoch, authGeneration};
}

bool ReadySlot::epochsMatch(const ReadyKey &key) const
{
    return profileEpochs.value(key.profileId) == key.profileEpoch && storeEpoch == key.storeEpoch;
}

bool ReadySlot::profileCurrent(const ReadyKey &key) const
{
    return profileEpochs.value(key.profileId) == key.profileEpoch && !mutating(key.profileId);
}

bool ReadySlot::keyCurrent(const ReadyKey &key) const
{
    return profileCurrent(key) && storeEpoch == key.storeEpoch;
}

bool ReadySlot::ticketCurrent(const ReadyTicket &ticket, bool weak) const
{
    if (!current || current->number != ticket.number)
        return false;
    return weak ? profileCurrent(ticket.key) : keyCurrent(ticket.key);
}

ReadyStartResult ReadySlot::beginReadyFill(const ReadyKey &key, VaultReadyProducerKind producer)
{
    if (mutating(key.profileId))
        return {VaultReadyStartKind::mutating, {}, {}};
    if (!epochsMatch(key))
        return {VaultReadyStartKind::stale, {}, {}};
    if (producer != VaultReadyProducerKind::cloneSealed && rejected && rejected->key == key)
        return {VaultReadyStartKind::knownPayloadRejected, {}, {}};
    if (!current) {
        current = ReadyTicket{++ticketCounter, key};
        return {VaultReadyStartKind::started, current, {}};
    }
    const auto kind = current->key == key ? VaultReadyStartKind::busySameKey : VaultReadyStartKind::busyOther;
    return {kind, {}, current};
}

bool ReadySlot::releaseTicket(const ReadyTicket &ticket)
{
    if (!current || current->number != ticket.number)
        return false;
    current.reset();
    reservedPath.reset();
    return true;
}

bool ReadySlot::releaseTicketRejected(const ReadyTicket &ticket)
{
    if (!releaseTicket(ticket))
        return false;
    rejected = ticket;
    return true;
}

bool ReadySlot::reserveReadyPath(const ReadyTicket &ticket, const QString &path)
{
    if (!current || current->number != ticket.number || !epochsMatch(ticket.key) || mutating(ticket.key.profileId))
        return false;
    reservedPath = path;
    return true;
}

ReadyFillResult ReadySlot::publishReady(const ReadyTicket &ticket, ReadyEntry entry)
{
    if (!current || current->number != ticket.number)
        return {VaultReadyFillKind::superseded, {}};
    current.reset();
    reservedPath.reset();
    if (!epochsMatch(ticket.key) || mutating(ticket.key.profileId) || !(entry.key == ticket.key))
        return {VaultReadyFillKind::stale, {}};
    ReadyFillResult result{VaultReadyFillKind::published, std::move(published)};
    published = std::move(entry);
    return result;
}

// ---- HandoffStore ---------------------------------------------------------

SettleSignal HandoffStore::completedLane()
{
    SettleSignal done;
    done.complete();
    return done;
}

QString HandoffStore::runId()
{
    if (!m_runId)
        m_runId = randomHex24();
    return *m_runId;
}

HandoffDescriptor HandoffStore::issueHandoffDescriptor(const QString &fileName, const QString &key)
{
    HandoffDescriptor descriptor;
    descriptor.name = fileName;
    descriptor.key = key;
    descriptor.session = runId();
    descriptor.gen = ++handoffGeneration;
    return descriptor;
}

ReadyTakeResult HandoffStore::takeReady(qint64 authGeneration, qint64 connectionGeneration,
                                        const OwnerCheck &ownerCheck, qint64 profileId,
                                        const std::function<void(const StagedVaultPayload &)> &onHit)
{
    ReadyTakeResult result;
    result.key = readySlot.readyKeyFor(profileId, authGeneration);
    if (readFuse == VaultReadFuseState::allReads || (ownerCheck && !ownerCheck()))
        return result;
    if (readySlot.mutating(profileId)) {
        result.kind = VaultReadyTakeKind::mutating;
        return result;
    }
    if (!readySlot.epochsMatch(result.key)) {
        result.kind = VaultReadyTakeKind::miss;
        return result;
    }
    std::optional<ReadyEntry> hit;
    if (readySlot.published) {
        ReadyEntry taken = std::move(*readySlot.published);
        readySlot.published.reset();
        if (taken.key == result.key)
            hit = std::move(taken);
        else
            releaseReadyEntry(taken, QStringLiteral("slot-mismatch"));
    }
    if (!hit) {
        if (readySlot.current) {
            result.kind = readySlot.current->key == result.key ? VaultReadyTakeKind::busySameKey
                                                                : VaultReadyTakeKind::busyOther;
            result.inFlight = readySlot.current;
        } else {
            result.kind = VaultReadyTakeKind::miss;
        }
        return result;
    }
    result.kind = VaultReadyTakeKind::hit;
    result.payload = StagedVaultPayload{hit->descriptor, hit->path, connectionGeneration, {}};
    if (onHit)
        onHit(*result.payload);
    // Refill the slot for the next read of the same key; the taken file now
    // belongs to the reader, which deletes it when its apply ends.
    const ReadyStartResult refill = readySlot.beginReadyFill(result.key, VaultReadyProducerKind::cloneSealed);
    if (refill.kind == VaultReadyStartKind::started && writeSealedClone) {
        writeSealedClone(*this, *refill.ticket, std::move(*hit));
    } else {
        if (refill.kind == VaultReadyStartKind::started)
            readySlot.releaseTicket(*refill.ticket);
        zeroBytes(hit->cipher);
    }
    return result;
}

bool HandoffStore::canUseReadySlot(qint64 connectionGeneration) const
{
    return readFuse != VaultReadFuseState::allReads && coreCapabilities &&
           coreCapabilities->vaultVersions.contains(1) &&
           coreCapabilities->connectionGeneration == connectionGeneration;
}

void HandoffStore::markMutationBegin(qint64 profileId, const QString &tag)
{
    readySlot.profileEpochs[profileId] += 1;
    readySlot.mutationsInProgress[profileId] += 1;
    readySlot.rejected.reset();
    if (readySlot.published && readySlot.published->key.profileId == profileId) {
        ReadyEntry entry = std::move(*readySlot.published);
        readySlot.published.reset();
        releaseReadyEntry(entry, QStringLiteral("mutation-begin:") + tag);
    }
}

void HandoffStore::markMutationEnd(qint64 profileId, const QString &tag)
{
    const qint64 left = readySlot.mutationsInProgress.value(profileId) - 1;
    if (left > 0)
        readySlot.mutationsInProgress[profileId] = left;
    else
        readySlot.mutationsInProgress.remove(profileId);
    readySlot.profileEpochs[profileId] += 1;
    readySlot.rejected.reset();
    if (readySlot.published && readySlot.published->key.profileId == profileId) {
        ReadyEntry entry = std::move(*readySlot.published);
        readySlot.published.reset();
        releaseReadyEntry(entry, QStringLiteral("mutation-end:") + tag);
    }
}

void HandoffStore::markHandoffMutationAuth(const QString &reason)
{
    readySlot.storeEpoch += 1;
    readySlot.rejected.reset();
    if (readySlot.published) {
        ReadyEntry entry = std::move(*readySlot.published);
        readySlot.published.reset();
        releaseReadyEntry(entry, QStringLiteral("auth:") + reason);
    }
}

void HandoffStore::releaseReadyEntry(ReadyEntry &entry, const QString &tag, const QByteArray *keep)
{
    deleteBestEffort(entry.path, QStringLiteral("ready-") + tag);
    if (!keep || keep->constData() != entry.cipher.constData())
        zeroBytes(entry.cipher);
}

void HandoffStore::tripReadFuse(VaultReadFuseState level, const QString &reason)
{
    if (raisedFuse(readFuse, level) == readFuse)
        return;
    readFuse = level;
    if (level == VaultReadFuseState::allReads) {
        readySlot.storeEpoch += 1;
        readySlot.rejected.reset();
        if (readySlot.published) {
            ReadyEntry entry = std::move(*readySlot.published);
            readySlot.published.reset();
            releaseReadyEntry(entry, QStringLiteral("read-disabled:") + reason);
        }
        logQuietly(QStringLiteral("[vault] read leg disabled reason=") + reason +
                       QStringLiteral(" —— 本进程余下 apply 走现役腿"),
                   LogLevel::warning);
    } else {
        logQuietly(QStringLiteral("[vault] new compute disabled reason=") + reason +
                       QStringLiteral(" —— 已认证 sealed ready 仍可消费"),
                   LogLevel::warning);
    }
}

void HandoffStore::disableVaultReads()
{
    tripReadFuse(VaultReadFuseState::allReads, QStringLiteral("ipc_indeterminate"));
}

void HandoffStore::disableVaultCompute(const QString &reason)
{
    tripReadFuse(VaultReadFuseState::computeDisabled, reason);
}

void HandoffStore::forgetStagedPath(const QString &path)
{
    stagedValidationPaths.remove(path);
}

void HandoffStore::releaseValidationStaging(const StagedVaultPayload &staged)
{
    forgetStagedPath(staged.path);
    deleteBestEffort(staged.path, QStringLiteral("validate-release"));
}

bool HandoffStore::isActiveHandoffSource(const QString &path) const
{
    if (coreReadUses && coreReadUses(path))
        return true;
    if (readySlot.published && readySlot.published->path == path)
        return true;
    if (readySlot.reservedPath && *readySlot.reservedPath == path)
        return true;
    return stagedValidationPaths.contains(path);
}

QCoro::Task<void> HandoffStore::deleteBestEffort(QString path, QString tag)
{
    auto watchdog = clock().singleShot(kDeleteWatchdogMs, [path, tag] {
        appLog(QStringLiteral("[handoff] delete 仍未返回(>") + durationOfMs(kDeleteWatchdogMs) +
                   QStringLiteral(",不取消也不阻塞) tag=") + tag + QStringLiteral(" path=") + path +
                   QStringLiteral(" —— 疑似被文件过滤驱动楔住,残留留待清扫"),
               LogLevel::warning);
    });
    try {
        const FileRemoveResult removed = co_await vaultFileOps().remove(path);
        if (!removed.gone())
            appLog(QStringLiteral("[handoff] delete failed (best-effort) tag=") + tag + QStringLiteral(" path=") +
                       path + QStringLiteral(" error=") + removed.error,
                   LogLevel::warning);
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[handoff] delete failed (best-effort) tag=") + tag + QStringLiteral(" path=") + path +
                   QStringLiteral(" error=") + exceptionText(error),
               LogLevel::warning);
    }
    watchdog.reset();
}

HandoffStore &handoffStore()
{
    static HandoffStore store;
    return store;
}

bool isActiveHandoffSource(const QString &path)
{
    return handoffStore().isActiveHandoffSource(path);
}

QString newHandoffFileName()
{
    return QStringLiteral(".handoff-") + randomHex24() + QStringLiteral(".bin");
}

bool isSafeHandoffFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")))
        return false;
    // \z, not $: "$" also matches before a final newline.
    static const QRegularExpression pattern(QStringLiteral("\\A\\.handoff-[A-Za-z0-9_-]+\\.bin\\z"));
    return pattern.match(name).hasMatch();
}

QCoro::Task<FixedOpOutcome> runInHandoffLane(HandoffStore &store, std::function<QCoro::Task<void>()> op,
                                             QString tag, qint64 limitMs)
{
    const SettleSignal predecessor = store.handoffLane;
    SettleSignal mine;
    store.handoffLane = mine;
    SharedResult<LaneResult> result;
    runLaneOp(predecessor, mine, std::move(op), result);
    const std::optional<LaneResult> outcome = co_await withTimeout(awaitLane(result), limitMs);
    if (!outcome) {
        appLog(QStringLiteral("[handoff] fixed-path op INDETERMINATE tag=") + tag + QStringLiteral(" budget=") +
                   durationOfMs(limitMs) + QStringLiteral(" —— 底层操作仍在串行尾上,本次不得调用 core"),
               LogLevel::warning);
        co_return FixedOpOutcome::indeterminate;
    }
    if (!outcome->ok) {
        appLog(QStringLiteral("[handoff] fixed-path op failed tag=") + tag + QStringLiteral(" error=") + outcome->error,
               LogLevel::warning);
        co_return FixedOpOutcome::failed;
    }
    co_return FixedOpOutcome::done;
}

std::optional<VaultEnvelopeException> parseVaultEnvelopeError(const QString &text)
{
    static const QString prefix = QStringLiteral("@vault:v1:envelope");
    if (!text.startsWith(prefix))
        return std::nullopt;
    QString rest = text.mid(prefix.size());
    if (rest.startsWith(QLatin1Char(':')))
        rest.remove(0, 1);
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const QString kindText = (colon < 0 ? rest : rest.left(colon)).trimmed();
    const QString message = colon < 0 ? QString() : rest.mid(colon + 1).trimmed();
    VaultEnvelopeFailure kind = VaultEnvelopeFailure::unknown;
    if (kindText == QLatin1String("malformed"))
        kind = VaultEnvelopeFailure::malformed;
    else if (kindText == QLatin1String("read"))
        kind = VaultEnvelopeFailure::read;
    else if (kindText == QLatin1String("decrypt"))
        kind = VaultEnvelopeFailure::decrypt;
    else if (kindText == QLatin1String("empty"))
        kind = VaultEnvelopeFailure::empty;
    return VaultEnvelopeException(kind, message);
}

VaultValidateDisposition classifyValidateReply(const QString &reply)
{
    if (reply.isEmpty())
        return VaultValidateDisposition::passed;
    const auto envelope = parseVaultEnvelopeError(reply);
    if (!envelope || envelope->kind == VaultEnvelopeFailure::empty)
        return VaultValidateDisposition::rejected;
    return VaultValidateDisposition::fallbackToPath;
}

} // namespace bw
