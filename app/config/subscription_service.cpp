#include "config/subscription_service.h"

#include "platform/secret_bytes.h"
#include "platform/secret_json.h"

#include <QScopeGuard>

#include "storage/vault/storage_key.h"

#include "config/fetch_commit.h"
#include "config/chain_reapply.h"
#include "config/fetch_correlation.h"
#include "config/joined_fetch_result.h"
#include "config/subscription_transform.h"
#include "core/app_state_ops.h"
#include "models/records/app_log.h"
#include "models/records/vault_outcomes.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "models/state/shared_helpers.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"
#include "storage/files/storage_error.h"
#include "storage/vault/core_validation.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/profile_sweeps.h"
#include "storage/vault/secure_profile_store.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/stored_profile_reads.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace bw {

namespace {

constexpr qint64 kMaxRefreshMagnitudeMs = 8'640'000'000'000'000;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString statusName(CoreStatus status)
{
    return QString::fromLatin1(memberName(status).data());
}

QString msSince(qint64 startMs)
{
    return QString::number(clock().monotonicMs() - startMs);
}

SubscriptionFetchResult failure(const QString &message, int code = -1)
{
    SubscriptionFetchResult r;
    r.message = message;
    r.code = code;
    r.detail = message;
    r.observation = ApplyObservation::notApplied;
    return r;
}

QString typeNameOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        int status = 0;
        char *demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
        std::free(demangled);
        return name.section(QStringLiteral("::"), -1);
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isTimeoutFailure(e);
    } catch (...) {
    }
    return false;
}

// The text a failed fetch shows the user.
QString fetchFailureText(const std::exception_ptr &error)
{
    if (exceptionText(error).contains(QStringLiteral("CONFIG_SECRET")))
        return QStringLiteral("客户端打包配置异常，请联系客服");
    return describeFetchError(error);
}

} // namespace

QCoro::Task<SubscriptionEnvelope> SubscriptionNeighbours::getClashConfig()
{
    SubscriptionEnvelope envelope;
    envelope.message = QStringLiteral("subscription fetch unavailable");
    co_return envelope;
}

QCoro::Task<bool> SubscriptionNeighbours::restartStartup(QString)
{
    co_return false;
}

QCoro::Task<ConfigApplyReceipt> SubscriptionNeighbours::applyProfile(FetchApplyRequest)
{
    ConfigApplyReceipt receipt;
    receipt.reason = QStringLiteral("apply unavailable");
    co_return receipt;
}

OneShot<std::optional<ConfigApplyReceipt>> SubscriptionNeighbours::applyProfileDebounced(bool)
{
    OneShot<std::optional<ConfigApplyReceipt>> nothing;
    nothing.complete(std::nullopt);
    return nothing;
}

QCoro::Task<std::optional<QString>> SubscriptionNeighbours::injectChainProxyGroups(
    QByteArray &document, TransformResult &transform, std::function<QCoro::Task<bool>()> hasLastGood)
{
    // Both texts are the whole document in UTF-16, made, compared and wiped on
    // workers: for a 50,000-line subscription that was a busy stretch of the
    // UI thread even with the chain off.
    auto widen = [document] { return QString::fromUtf8(document); };
    QString original = co_await runInBackground(std::move(widen));
    ChainInjectionOutcome outcome = co_await bw::injectChainProxyGroups(original, transform, std::move(hasLastGood));
    const std::optional<QString> message = outcome.message;
    auto settle = [original = std::move(original), config = std::move(outcome.config),
                   keep = !message.has_value()]() mutable {
        std::optional<QByteArray> rewritten;
        if (keep && config != original)
            rewritten = config.toUtf8();
        zeroBytes(config);
        zeroBytes(original);
        return rewritten;
    };
    std::optional<QByteArray> rewritten = co_await runInBackground(std::move(settle));
    if (message)
        co_return message;
    if (rewritten)
        document = std::move(*rewritten);
    co_return std::nullopt;
}

SubscriptionNeighbours &subscriptionNeighbours()
{
    static SubscriptionNeighbours absent;
    return installedSubscriptionNeighbours().currentOr(absent);
}

SubscriptionService::SubscriptionService(ProviderContainer &container, ProfileStore &store)
    : m_container(&container), m_store(&store)
{
}

std::optional<qint64> SubscriptionService::loadProfileIdPref() const
{
    return preferences().getInt(QString::fromLatin1(kProfileIdPrefKey));
}

Expected<std::optional<qint64>, QString> SubscriptionService::loadLastRefreshPref() const
{
    const std::optional<qint64> stored = preferences().getInt(QString::fromLatin1(kLastConfigRefreshPrefKey));
    if (!stored)
        return std::optional<qint64>();
    if (*stored > kMaxRefreshMagnitudeMs || *stored < -kMaxRefreshMagnitudeMs)
        return unexpected(QStringLiteral("stored last refresh time out of range: ") + QString::number(*stored));
    return stored;
}

void SubscriptionService::_loadState()
{
    if (m_stateLoaded)
        return;
    const qint64 noted = m_sessionGeneration;
    const std::optional<qint64> id = loadProfileIdPref();
    const Expected<std::optional<qint64>, QString> read = loadLastRefreshPref();
    // A stored time no clock can give is a broken preference, not a profile
    // that was never refreshed; the fetch that follows writes a good one.
    if (!read)
        appLog(QStringLiteral("[subscription] _loadState: ") + read.error() + QStringLiteral(" — treated as absent"),
               LogLevel::error);
    const std::optional<qint64> last = read ? *read : std::nullopt;
    if (noted != m_sessionGeneration) {
        warn(QStringLiteral("[subscription] _loadState stale (myGen=%1 current=%2); session invalidated during disk "
                            "read — discarding stale profileId write-back to avoid resurrecting old account")
                 .arg(noted)
                 .arg(m_sessionGeneration));
        return;
    }
    m_profileId = id;
    m_lastRefreshMs = last;
    m_stateLoaded = true;
}

bool SubscriptionService::isStaleGeneration(qint64 generation) const
{
    if (generation == m_sessionGeneration)
        return false;
    try {
        warn(QStringLiteral("[subscription] generation mismatch (my=%1, current=%2) — discarding stale background fetch")
                 .arg(generation)
                 .arg(m_sessionGeneration));
    } catch (...) {
    }
    return true;
}

void SubscriptionService::resetInMemoryForLocalDataRescue()
{
    invalidateSession();
    m_profileId.reset();
    m_lastRefreshMs.reset();
    m_stateLoaded = false;
    dropConfigEncryptionKey();
    info(QStringLiteral("[subscription] resetInMemoryForLocalDataRescue: in-memory state cleared (gen bumped, "
                        "_profileId/_lastRefresh/_stateLoaded reset)"));
}

void SubscriptionService::invalidateSession()
{
    ++m_sessionGeneration;
    m_fetchInFlight.reset();
    try {
        info(QStringLiteral("[subscription] session gen bumped → ") + QString::number(m_sessionGeneration));
    } catch (...) {
    }
}

QCoro::Task<std::optional<QString>> SubscriptionService::refreshSubscriptionConfig()
{
    const SubscriptionFetchResult result = co_await fetchSubscriptionCoalesced();
    co_return result.message;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionService::fetchSubscriptionCoalesced()
{
    if (m_fetchInFlight) {
        info(QStringLiteral("[subscription] fetch coalesced — joining in-flight future"));
        const OneShot<SubscriptionFetchResult> running = *m_fetchInFlight;
        co_return copyFetchResultForJoiner(co_await running);
    }
    OneShot<SubscriptionFetchResult> pending;
    m_fetchInFlight = pending;
    std::optional<SubscriptionFetchResult> result;
    std::exception_ptr error;
    try {
        result = co_await fetchSubscriptionConfig();
    } catch (...) {
        error = std::current_exception();
    }
    if (m_fetchInFlight && m_fetchInFlight->sameAs(pending))
        m_fetchInFlight.reset();
    if (error) {
        pending.fail(error);
        std::rethrow_exception(error);
    }
    pending.complete(*result);
    co_return *result;
}

QCoro::Task<bool> SubscriptionService::hasLastGoodProfile()
{
    if (!m_profileId)
        co_return false;
    co_return co_await probeProfileReadability(*m_profileId) != ProfileReadability::absentOrCorrupt;
}

namespace {

// What a fetch's copies of the document are once it ends, handed to a worker
// to be wiped and freed.
struct EndedFetchCopies
{
    std::optional<Json> data;
    QByteArray raw;
    QByteArray profileBytes;
    TransformResult transform;
};

void wipeEndedFetchCopies(EndedFetchCopies &copies)
{
    if (copies.data)
        zeroJson(*copies.data);
    zeroBytes(copies.raw);
    zeroBytes(copies.profileBytes);
    zeroBytes(copies.transform.yaml);
}

} // namespace

QCoro::Task<SubscriptionFetchResult> SubscriptionService::fetchSubscriptionConfig()
{
    const qint64 myGen = m_sessionGeneration;
    const QString cid = newFetchCorrelationId();
    const qint64 started = clock().monotonicMs();
    SubscriptionNeighbours &n = subscriptionNeighbours();
    const QString head = QStringLiteral("[fetch cid=") + cid + QStringLiteral("] ");
    const auto diag = [&n] {
        return QStringLiteral("coord=%1 isInit=%2 coreStatus=%3 platform=macos")
            .arg(n.startupStateName(), flag(n.isStartupReady()), statusName(n.coreStatus()));
    };
    const auto switched = [] { return failure(QString::fromUtf8(kSessionSwitchedMessage)); };
    const auto slow = [] { return failure(QString::fromUtf8(kStartupSlowMessage)); };

    info(head + QStringLiteral("start"));
    info(QStringLiteral("[diag fetch-start cid=") + cid + QStringLiteral("] ") + diag());

    qint64 step = clock().monotonicMs();
    SubscriptionEnvelope envelope = co_await n.getClashConfig();
    // Every copy of the document this fetch makes holds the account's
    // passwords: each is zeroed when the fetch ends, however it ends. The
    // commit has finished with them by then (it is awaited), and zeroing a
    // shared buffer wipes what the steps that shared it let go unwiped.
    QByteArray raw;
    QByteArray profileBytes;
    TransformResult transform;
    //
    // They are wiped and freed on a worker, the fetch's result already set:
    // for a 50,000-line subscription the wipe and the transform's tables
    // were a busy stretch of the UI thread just as the groups arrive.
    const auto wipe = qScopeGuard([&envelope, &raw, &profileBytes, &transform] {
        auto copies = std::make_shared<EndedFetchCopies>();
        copies->data = std::move(envelope.data);
        envelope.data.reset();
        copies->raw = std::move(raw);
        copies->profileBytes = std::move(profileBytes);
        copies->transform = std::move(transform);
        // A fetch cut short as the application goes has no worker left to ask.
        if (QCoreApplication::instance() == nullptr) {
            wipeEndedFetchCopies(*copies);
            return;
        }
        QCoro::Task<void> freeing = runInBackground([copies = std::move(copies)] {
            EndedFetchCopies gone = std::move(*copies);
            wipeEndedFetchCopies(gone);
        });
    });
    info(head + QStringLiteral("http_get end in %1ms success=%2 code=%3")
                    .arg(msSince(step), flag(envelope.code == 0))
                    .arg(envelope.code));
    if (envelope.code != 0 || !envelope.data)
        co_return failure(envelope.message, envelope.code);
    if (isStaleGeneration(myGen))
        co_return switched();

    const Json &data = *envelope.data;
    if (data.is_object()) {
        if (const auto config = data.find("config"); config != data.end() && !config->is_null()) {
            if (!config->is_string())
                throw SubscriptionConfigTypeError("subscription \"config\" is not text");
            const std::string &text = config->get_ref<const std::string &>();
            raw = QByteArray(text.data(), qsizetype(text.size()));
        }
    }
    if (raw.isEmpty())
        co_return failure(QStringLiteral("配置内容为空"));
    const Json subscriptionInfo = data.value("subscription_info", Json());

    bool rescue = false;
    try {
        rescue = isDnsRescueEnabled();
    } catch (...) {
    }

    try {
        _loadState();
        const QStringList pool = loadEntryServerIps();
        step = clock().monotonicMs();
        transform = co_await transformSubscriptionInBackground(
            raw, rescue, pool.isEmpty() ? std::nullopt : std::optional<QStringList>(pool));
        info(head + QStringLiteral("transform end in %1ms groups=%2")
                        .arg(msSince(step))
                        .arg(transform.groupMembers.size()));
        if (transform.unreadable) {
            // Saying the earlier profile was kept is only true when there is one.
            const bool kept = m_profileId && QFileInfo::exists(profileBinPath(*m_profileId));
            co_return failure(QString::fromUtf8(kept ? kUnreadableSubscriptionMessage
                                                     : kUnreadableFirstSubscriptionMessage));
        }
        if (isStaleGeneration(myGen))
            co_return switched();
        info(QStringLiteral("[entry-wrapper] fallback groups=%1 entry_ips=%2 (entry=fetch cid=%3)")
                 .arg(transform.wrapperGroups.size())
                 .arg(pool.size())
                 .arg(cid));

        profileBytes = transform.yaml;
        const std::optional<QString> refusal =
            co_await n.injectChainProxyGroups(profileBytes, transform, [this] { return hasLastGoodProfile(); });
        if (refusal)
            co_return failure(*refusal);
        if (isStaleGeneration(myGen))
            co_return switched();
        if (!transform.proxyRenames.isEmpty()) {
            try {
                n.applyProxyRenameMap(transform.proxyRenames);
            } catch (...) {
                warn(head + QStringLiteral("applyProxyRename failed (failover sidecar may miss renamed proxies): ") +
                     exceptionText(std::current_exception()) + QStringLiteral("\n(no stack)"));
            }
        }

        if (m_profileId) {
            const qint64 known = *m_profileId;
            const bool exists = QFileInfo::exists(profileBinPath(known));
            if (isStaleGeneration(myGen))
                co_return switched();
            if (!exists && m_profileId == known)
                m_profileId.reset();
        }

        if (isStaleGeneration(myGen))
            co_return switched();
        if (!n.isStartupReady() || n.coreStatus() != CoreStatus::connected) {
            info(head + QStringLiteral("readiness gate: isInit=%1 coreStatus=%2 — invoking appController.restartStartup "
                                       "before validateConfig")
                            .arg(flag(n.isStartupReady()), statusName(n.coreStatus())));
            step = clock().monotonicMs();
            const bool ok = co_await n.restartStartup(QStringLiteral("subscription-fetch-gate"));
            info(head + QStringLiteral("restartStartup ok=%1 after %2ms; isInit=%3 coreStatus=%4")
                            .arg(flag(ok), msSince(step), flag(n.isStartupReady()), statusName(n.coreStatus())));
            if (!ok) {
                warn(head + QStringLiteral("restartStartup returned false; abort fetch immediately (no 30s polling "
                                           "fallback)"));
                co_return slow();
            }
        }
        if (!n.isStartupReady()) {
            info(head + QStringLiteral("waiting for controller._init to complete (IPC gate before validateConfig — "
                                       "restartStartup returned ok but _init not yet flagged, polling as fallback)"));
            step = clock().monotonicMs();
            const bool ready =
                co_await waitForCoreInit(clock().nowMs() + kCoreInitWaitMs, [&n] { return n.isStartupReady(); });
            if (!ready) {
                warn(head + QStringLiteral("init wait timeout @30s; abort fetch (controller._init may still be stuck; "
                                           "user should restart app)"));
                co_return slow();
            }
            info(head + QStringLiteral("init ready after %1ms; proceeding to validateConfig + apply")
                            .arg(msSince(step)));
            if (isStaleGeneration(myGen))
                co_return switched();
        }
        if (n.coreStatus() != CoreStatus::connected) {
            warn(head + QStringLiteral("post-gate: coreStatus still ") + statusName(n.coreStatus()) +
                 QStringLiteral(" — abort fetch"));
            co_return slow();
        }
        if (isStaleGeneration(myGen))
            co_return switched();

        const QString kind = m_profileId ? QStringLiteral("update") : QStringLiteral("create");
        info(QStringLiteral("[diag pre-validate cid=%1 kind=%2] ").arg(cid, kind) + diag());
        const QStringList appliedPool = transform.degraded ? QStringList() : pool;
        FetchCommitInput input{myGen, cid, profileBytes, raw, subscriptionInfo, transform, m_profileId, appliedPool};
        step = clock().monotonicMs();
        const FetchCommitResult committed = co_await runInProfileOwnerQueue(
            QStringLiteral("fetch-commit#") + kind,
            [this, input = std::move(input)](ProfileOwnerContext hold) {
                return commitFetchedSubscription(*this, input, hold);
            });
        if (committed.status == FetchCommitStatus::ledgerStorageAbort)
            co_return failure(QStringLiteral("本地存储异常,已保留原有配置,请稍后重试"));
        if (committed.status == FetchCommitStatus::stale)
            co_return switched();
        const qint64 writtenId = committed.profileId;
        info(head + QStringLiteral("write_profile(%1) end in %2ms id=%3 bytes=%4")
                        .arg(kind, msSince(step))
                        .arg(writtenId)
                        .arg(profileBytes.size()));

        if (isStaleGeneration(myGen)) {
            co_await rollbackFetchCommit(writtenId);
            co_return switched();
        }
        try {
            n.invalidateDelayTestSession();
        } catch (...) {
        }
        if (isStaleGeneration(myGen)) {
            co_await rollbackFetchCommit(writtenId);
            co_return switched();
        }

        info(QStringLiteral("[diag pre-apply cid=") + cid + QStringLiteral("] ") + diag());
        info(head + QStringLiteral("apply_dispatch start"));
        ApplyObservation observation = ApplyObservation::notObserved;
        QString reason = QStringLiteral("not-reported");
        step = clock().monotonicMs();
        ApplyFetchedOptions apply;
        apply.apply = true;
        apply.fromFetch = true;
        apply.rethrow = true;
        apply.cid = cid;
        apply.observer = [&observation, &reason](ApplyObservation o, const QString &r) {
            observation = o;
            reason = r;
        };
        co_await applyFetchedProfile(std::move(apply));
        info(head + QStringLiteral("apply_dispatch end in %1ms").arg(msSince(step)));
        if (isStaleGeneration(myGen))
            co_return switched();

        if (observationCountsAsApplied(observation)) {
            const qint64 now = clock().nowMs();
            m_lastRefreshMs = now;
            markConfigRefreshed(now);
        } else {
            warn(head + QStringLiteral("config_not_applied observation=%1 reason=%2 (.bin 已落盘;不推进成功时间戳,"
                                       "下轮 refreshIfNeeded 会重试)")
                            .arg(QString::fromLatin1(memberName(observation).data()), reason));
        }
        info(head + QStringLiteral("complete in %1ms success").arg(msSince(started)));
        if (!transform.degraded && !pool.isEmpty() && transform.wrapperGroups.isEmpty())
            info(QStringLiteral("[entry-ips] 池非空但未生成 wrapper(订阅无 ssr 线 / 全被排除)——属正常「无事可做」,"
                                "照常推进基线避免永久重拉。pool=") +
                 QString::number(pool.size()));
        else if (transform.degraded)
            warn(QStringLiteral("[entry-ips] transform **降级**(自身异常,已 fail-open 用原始 YAML),本次不推进已应用"
                                "基线 —— 待补跑保留,下轮重试。pool=") +
                 QString::number(pool.size()));

        SubscriptionFetchResult success;
        success.code = 0;
        if (!transform.degraded)
            success.appliedEntryIps = pool;
        success.responseRevision = envelope.subscriptionRevision;
        success.observation = observation;
        co_return success;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        warn(head + QStringLiteral("complete in %1ms ERR ").arg(msSince(started)) + exceptionText(error) +
             QStringLiteral("\n(no stack)"));
        co_return failure(fetchFailureText(error));
    }
}

void SubscriptionService::reportApplyObservation(const ApplyObserver &observer, ApplyObservation observation,
                                                 const QString &reason)
{
    if (!observer)
        return;
    try {
        observer(observation, reason);
    } catch (...) {
        try {
            warn(QStringLiteral("[apply-observe] 观测回调抛错(已吞,绝不冒充 apply 失败): observation=%1 reason=%2 ")
                     .arg(QString::fromLatin1(memberName(observation).data()), reason) +
                 exceptionText(std::current_exception()) + QStringLiteral("\n(no stack)"));
        } catch (...) {
        }
    }
}

QCoro::Task<bool> SubscriptionService::applyFetchedProfile(ApplyFetchedOptions options)
{
    _loadState();
    if (!m_profileId) {
        reportApplyObservation(options.observer, ApplyObservation::notApplied, QStringLiteral("no-profile-id"));
        co_return false;
    }
    const qint64 id = *m_profileId;
    if (!QFileInfo::exists(profileBinPath(id))) {
        reportApplyObservation(options.observer, ApplyObservation::notApplied, QStringLiteral("bin-missing"));
        co_return false;
    }
    setCurrentProfileId(*m_container, id);
    if (!options.apply)
        co_return true;
    SubscriptionNeighbours &n = subscriptionNeighbours();
    if (!n.isControllerAttached()) {
        reportApplyObservation(options.observer, ApplyObservation::notApplied, QStringLiteral("not-attached"));
        co_return true;
    }
    if (n.isApplyLockHeld()) {
        if (options.cid)
            info(QStringLiteral("[apply cid=") + *options.cid +
                 QStringLiteral("] dispatched_to_debounce (queued behind in-flight)"));
        OneShot<std::optional<ConfigApplyReceipt>> queued = n.applyProfileDebounced(true);
        std::optional<ConfigApplyReceipt> receipt;
        if (options.awaitQueued)
            receipt = (co_await queued.wait(-1)).value_or(std::nullopt);
        if (receipt)
            reportApplyObservation(options.observer, applyObservationOf(*receipt),
                                   receipt->reason.value_or(QString::fromLatin1(memberName(receipt->outcome).data())));
        else
            reportApplyObservation(options.observer, ApplyObservation::notObserved,
                                   QStringLiteral("dispatched-to-debounce"));
        co_return true;
    }
    FetchApplyRequest request;
    request.fromFetch = options.fromFetch;
    request.rethrow = options.rethrow;
    request.outerTimeoutOnly = options.rethrow;
    request.cid = options.cid;
    std::optional<ConfigApplyReceipt> receipt;
    std::exception_ptr error;
    try {
        receipt = co_await n.applyProfile(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (receipt) {
        reportApplyObservation(options.observer, applyObservationOf(*receipt),
                               receipt->reason.value_or(QString::fromLatin1(memberName(receipt->outcome).data())));
    } else {
        reportApplyObservation(options.observer, ApplyObservation::notApplied,
                               QStringLiteral("apply-threw: ") + typeNameOf(error));
        if (options.rethrow && isTimeout(error))
            std::rethrow_exception(error);
    }
    co_return true;
}

void SubscriptionService::markConfigRefreshed(qint64 nowMs)
{
    if (!preferences().setInt(QString::fromLatin1(kLastConfigRefreshPrefKey), nowMs))
        warn(QStringLiteral("[subscription] markConfigRefreshed: prefs flush returned false"));
}

bool SubscriptionService::removeProfileIdIfEquals(qint64 profileId)
{
    if (loadProfileIdPref() != profileId)
        return false;
    if (!preferences().remove(QString::fromLatin1(kProfileIdPrefKey)))
        throw StorageError(StorageError::Kind::state,
                           QStringLiteral("removeProfileIdIfEquals(%1) failed: prefs flush returned false").arg(profileId));
    return true;
}

void SubscriptionService::removeProfileFromList(qint64 profileId)
{
    removeProfile(*m_container, *m_store, profileId);
}

QCoro::Task<void> SubscriptionService::rollbackFetchCommit(qint64 profileId)
{
    QStringList failed;
    const QString id = QString::number(profileId);
    const auto failedStep = [&failed, &id](const QString &name, const QString &error) {
        failed.append(name);
        warn(QStringLiteral("[subscription] rollback step=%1 FAILED id=%2: ").arg(name, id) + error +
             QStringLiteral("\n(no stack)"));
    };
    std::optional<QString> binError;
    try {
        co_await runInProfileOwnerQueue(QStringLiteral("delete#") + id, [profileId](ProfileOwnerContext hold) {
            return deleteProfileFiles(profileId, hold);
        });
    } catch (...) {
        binError = exceptionText(std::current_exception());
    }
    if (binError)
        failedStep(QStringLiteral("bin"), *binError);
    try {
        removeProfileFromList(profileId);
        subscriptionNeighbours().deleteProfile(profileId);
    } catch (...) {
        failedStep(QStringLiteral("db_row"), exceptionText(std::current_exception()));
    }
    try {
        if (!removeProfileIdIfEquals(profileId))
            warn(QStringLiteral("[subscription] rollback step=profile_id_key SKIPPED — disk key no longer ours (ours=%1, "
                                "memory=%2)")
                     .arg(id, m_profileId ? QString::number(*m_profileId) : QStringLiteral("null")));
    } catch (...) {
        failedStep(QStringLiteral("profile_id_key"), exceptionText(std::current_exception()));
    }
    if (m_profileId == profileId)
        m_profileId.reset();
    if (!failed.isEmpty())
        warn(QStringLiteral("[subscription] rollback_partial (writtenId=%1, failed=%2) — 磁盘/DB 可能仍有残留")
                 .arg(id, failed.join(QLatin1Char(','))));
    else
        warn(QStringLiteral("[subscription] rollback_dispatched (writtenId=%1; DB 删除为 fire-and-forget,未确认落盘)")
                 .arg(id));
}

std::optional<Profile> SubscriptionService::readCurrentProfile() const
{
    if (!m_profileId)
        return std::nullopt;
    for (const Profile &p : m_container->read(profilesProvider))
        if (p.id == *m_profileId)
            return p;
    return std::nullopt;
}

Profile SubscriptionService::applySubscriptionInfoHeader(const Profile &profile, const Json &subscriptionInfo) const
{
    return applySubscriptionInfo(profile, subscriptionInfo);
}

void SubscriptionService::upsertProfileAndSelect(const Profile &profile)
{
    bw::upsertProfileAndSelect(*m_container, *m_store, profile);
}

} // namespace bw
