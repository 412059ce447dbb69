#include "storage/vault/handoff_store.h"

#include "models/records/app_log.h"
#include "models/values/record.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"
#include "storage/files/managed_temp.h"
#include "platform/random_hex.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/ready_pack_producers.h"
#include "storage/vault/stored_profile_reads.h"

#include <QDir>
#include <QRegularExpression>

#include <chrono>

namespace bw {

namespace {

constexpr qint64 kDeleteWatchdogMs = 10000;

QString storeDuration(qint64 ms)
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
                            OneShot<LaneResult> result)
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
    result.complete(std::move(outcome));
}

QCoro::Task<LaneResult> awaitLane(OneShot<LaneResult> result)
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

// ---- Keys and tickets -----------------------------------------------------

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
    descriptor.gen = ++m_handoffGeneration;
    return descriptor;
}

void HandoffStore::setHandoffCapable(qint64 connectionGeneration)
{
    if (m_handoffState == HandoffState::disabled)
        return;
    m_handoffState = HandoffState::capable;
    m_capableToken = connectionGeneration;
    m_capableFormat = QString::fromLatin1(kHandoffPackFormat);
}

void HandoffStore::setHandoffUntried()
{
    if (m_handoffState == HandoffState::disabled)
        return;
    m_handoffState = HandoffState::untried;
    m_capableToken.reset();
    m_capableFormat.reset();
}

bool HandoffStore::setHandoffDisabled()
{
    m_capableToken.reset();
    m_capableFormat.reset();
    return std::exchange(m_handoffState, HandoffState::disabled) != HandoffState::disabled;
}

ReadyKey HandoffStore::readyKeyFor(qint64 profileId, qint64 authGeneration) const
{
    return {profileId, m_profileEpochs.value(profileId), m_storeEpoch, authGeneration};
}

bool HandoffStore::epochsMatch(const ReadyKey &key) const
{
    return m_profileEpochs.value(key.profileId) == key.profileEpoch && m_storeEpoch == key.storeEpoch;
}

bool HandoffStore::profileCurrent(const ReadyKey &key) const
{
    return m_profileEpochs.value(key.profileId) == key.profileEpoch && !isMutating(key.profileId);
}

bool HandoffStore::keyCurrent(const ReadyKey &key) const
{
    return profileCurrent(key) && m_storeEpoch == key.storeEpoch;
}

bool HandoffStore::ticketCurrent(const ReadyTicket &ticket, bool weak) const
{
    if (!m_current || m_current->number != ticket.number)
        return false;
    return weak ? profileCurrent(ticket.key) : keyCurrent(ticket.key);
}

// ---- Producers ------------------------------------------------------------

ReadyStartResult HandoffStore::beginReadyFill(const ReadyKey &key, VaultReadyProducerKind producer)
{
    if (isMutating(key.profileId))
        return {VaultReadyStartKind::mutating, {}, {}};
    if (!epochsMatch(key))
        return {VaultReadyStartKind::stale, {}, {}};
    if (producer != VaultReadyProducerKind::cloneSealed && m_rejected && m_rejected->key == key)
        return {VaultReadyStartKind::knownPayloadRejected, {}, {}};
    if (!m_current) {
        m_current = ReadyTicket{++m_ticketCounter, key};
        return {VaultReadyStartKind::started, m_current, {}};
    }
    const auto kind = m_current->key == key ? VaultReadyStartKind::busySameKey : VaultReadyStartKind::busyOther;
    return {kind, {}, m_current};
}

bool HandoffStore::releaseTicket(const ReadyTicket &ticket)
{
    if (!m_current || m_current->number != ticket.number)
        return false;
    m_current.reset();
    m_reservedPath.reset();
    return true;
}

bool HandoffStore::releaseTicketRejected(const ReadyTicket &ticket)
{
    if (!releaseTicket(ticket))
        return false;
    m_rejected = ticket;
    return true;
}

bool HandoffStore::reserveReadyPath(const ReadyTicket &ticket, const QString &path)
{
    if (!m_current || m_current->number != ticket.number || !epochsMatch(ticket.key) ||
        isMutating(ticket.key.profileId))
        return false;
    m_reservedPath = path;
    return true;
}

std::optional<QString> HandoffStore::claimReadyPath(const ReadyTicket &ticket, const OwnerCheck &ownerCheck)
{
    const QString dir = appDataDirPath();
    if (!ownerCheck || ownerCheck()) {
        const QString candidate = QDir(dir).filePath(newHandoffFileName());
        if (reserveReadyPath(ticket, candidate))
            return candidate;
    }
    releaseTicket(ticket);
    return std::nullopt;
}

ReadyFillResult HandoffStore::publishReady(const ReadyTicket &ticket, ReadyEntry entry)
{
    if (!m_current || m_current->number != ticket.number)
        return {VaultReadyFillKind::superseded, {}};
    m_current.reset();
    m_reservedPath.reset();
    if (!epochsMatch(ticket.key) || isMutating(ticket.key.profileId) || !(entry.key == ticket.key))
        return {VaultReadyFillKind::stale, {}};
    ReadyFillResult result{VaultReadyFillKind::published, std::move(m_published)};
    m_published = std::move(entry);
    return result;
}

HandoffStore::Produced HandoffStore::publishProduced(const ReadyTicket &ticket, ReadyEntry entry,
                                                     const OwnerCheck &ownerCheck, const QString &ownerLostReason,
                                                     const QString &replacedTag)
{
    const QByteArray cipher = entry.cipher;
    ReadyFillResult fill = publishReady(ticket, std::move(entry));
    if (fill.kind != VaultReadyFillKind::published)
        return Produced::stale;
    if (ownerCheck && !ownerCheck()) {
        markHandoffMutationAuth(ownerLostReason);
        return Produced::ownerLost;
    }
    if (fill.replaced)
        releaseReadyEntry(*fill.replaced, replacedTag, &cipher);
    return Produced::published;
}

// ---- Readers --------------------------------------------------------------

ReadyTakeResult HandoffStore::takeReady(qint64 authGeneration, qint64 connectionGeneration,
                                        const OwnerCheck &ownerCheck, qint64 profileId,
                                        const std::function<void(const StagedVaultPayload &)> &onHit)
{
    ReadyTakeResult result;
    result.key = readyKeyFor(profileId, authGeneration);
    if (readsOff() || (ownerCheck && !ownerCheck()))
        return result;
    if (isMutating(profileId)) {
        result.kind = VaultReadyTakeKind::mutating;
        return result;
    }
    if (!epochsMatch(result.key)) {
        result.kind = VaultReadyTakeKind::miss;
        return result;
    }
    std::optional<ReadyEntry> hit;
    if (m_published) {
        ReadyEntry taken = std::move(*m_published);
        m_published.reset();
        if (taken.key == result.key)
            hit = std::move(taken);
        else
            releaseReadyEntry(taken, QStringLiteral("slot-mismatch"));
    }
    if (!hit) {
        if (m_current) {
            result.kind = m_current->key == result.key ? VaultReadyTakeKind::busySameKey
                                                       : VaultReadyTakeKind::busyOther;
            result.inFlight = m_current;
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
    const ReadyStartResult refill = beginReadyFill(result.key, VaultReadyProducerKind::cloneSealed);
    if (refill.kind == VaultReadyStartKind::started && m_readyRefill) {
        m_readyRefill(*this, *refill.ticket, std::move(*hit));
    } else {
        if (refill.kind == VaultReadyStartKind::started)
            releaseTicket(*refill.ticket);
        zeroBytes(hit->cipher);
    }
    return result;
}

// ---- Mutation marks, fuse, staging ----------------------------------------

bool HandoffStore::canUseReadySlot(qint64 connectionGeneration) const
{
    return !readsOff() && m_coreCapabilities && m_coreCapabilities->vaultVersions.contains(1) &&
           m_coreCapabilities->connectionGeneration == connectionGeneration;
}

void HandoffStore::retirePublished(const QString &tag)
{
    ReadyEntry entry = std::move(*m_published);
    m_published.reset();
    releaseReadyEntry(entry, tag);
}

void HandoffStore::markMutationBegin(qint64 profileId, const QString &tag)
{
    m_profileEpochs[profileId] += 1;
    m_mutationsInProgress[profileId] += 1;
    m_rejected.reset();
    if (m_published && m_published->key.profileId == profileId)
        retirePublished(QStringLiteral("mutation-begin:") + tag);
}

void HandoffStore::markMutationEnd(qint64 profileId, const QString &tag)
{
    const qint64 left = m_mutationsInProgress.value(profileId) - 1;
    if (left > 0)
        m_mutationsInProgress[profileId] = left;
    else
        m_mutationsInProgress.remove(profileId);
    m_profileEpochs[profileId] += 1;
    m_rejected.reset();
    if (m_published && m_published->key.profileId == profileId)
        retirePublished(QStringLiteral("mutation-end:") + tag);
}

void HandoffStore::markHandoffMutationAuth(const QString &reason)
{
    m_storeEpoch += 1;
    m_rejected.reset();
    if (m_published)
        retirePublished(QStringLiteral("auth:") + reason);
}

void HandoffStore::releaseReadyEntry(ReadyEntry &entry, const QString &tag, const QByteArray *keep)
{
    deleteBestEffort(entry.path, QStringLiteral("ready-") + tag);
    if (!keep || keep->constData() != entry.cipher.constData())
        zeroBytes(entry.cipher);
}

void HandoffStore::tripReadFuse(VaultReadFuseState level, const QString &reason)
{
    if (raisedFuse(m_readFuse, level) == m_readFuse)
        return;
    m_readFuse = level;
    if (level == VaultReadFuseState::allReads) {
        m_storeEpoch += 1;
        m_rejected.reset();
        if (m_published)
            retirePublished(QStringLiteral("read-disabled:") + reason);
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
    m_stagedValidationPaths.remove(path);
}

void HandoffStore::releaseValidationStaging(const StagedVaultPayload &staged)
{
    forgetStagedPath(staged.path);
    deleteBestEffort(staged.path, QStringLiteral("validate-release"));
}

bool HandoffStore::isActiveHandoffSource(const QString &path) const
{
    if (m_coreReadUses && m_coreReadUses(path))
        return true;
    if (m_published && m_published->path == path)
        return true;
    if (m_reservedPath && *m_reservedPath == path)
        return true;
    return m_stagedValidationPaths.contains(path);
}

QCoro::Task<void> HandoffStore::deleteBestEffort(QString path, QString tag)
{
    auto watchdog = clock().singleShot(kDeleteWatchdogMs, [path, tag] {
        appLog(QStringLiteral("[handoff] delete 仍未返回(>") + storeDuration(kDeleteWatchdogMs) +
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
    static const bool installed = [] {
        installReadyCloneProducer(store);
        installCoreReadUses(store);
        return true;
    }();
    (void)installed;
    return store;
}

bool isActiveHandoffSource(const QString &path)
{
    return handoffStore().isActiveHandoffSource(path);
}

bool isPathInUse(const QString &path)
{
    HandoffStore &store = handoffStore();
    if (store.isActiveHandoffSource(path))
        return true;
    return store.fixedWriteOwner() != 0 && path == configYamlPath();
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

QCoro::Task<FixedOpOutcome> HandoffStore::runInLane(std::function<QCoro::Task<void>()> op, QString tag,
                                                  qint64 limitMs)
{
    const SettleSignal predecessor = m_handoffLane;
    SettleSignal mine;
    m_handoffLane = mine;
    OneShot<LaneResult> result;
    runLaneOp(predecessor, mine, std::move(op), result);
    const std::optional<LaneResult> outcome = co_await withTimeout(awaitLane(result), limitMs);
    if (!outcome) {
        appLog(QStringLiteral("[handoff] fixed-path op INDETERMINATE tag=") + tag + QStringLiteral(" budget=") +
                   storeDuration(limitMs) + QStringLiteral(" —— 底层操作仍在串行尾上,本次不得调用 core"),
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
