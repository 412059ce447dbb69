#include "config/subscription_revision_coordinator.h"

#include "config/subscription_service.h"
#include "config/subscription_transform.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "storage/files/storage_error.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>

namespace bw {

namespace {

// Resumes the awaiting coroutine on the next turn of the event loop, so work
// queued behind this step (listeners of the commit, the pool write) runs first.
struct NextLoopTurn
{
    NextLoopTurn() = default;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

QString pendingSuffix(const std::optional<QStringList> &given)
{
    return given ? QStringLiteral(" (entry-ip pending 已挂回待重试)") : QString();
}

QString observationName(ApplyObservation observation)
{
    return QString::fromLatin1(memberName(observation).data());
}

} // namespace

QCoro::Task<SubscriptionFetchResult> RevisionCoordinatorNeighbours::fetchSubscriptionCoalesced()
{
    if (SubscriptionService *service = installedSubscriptionService().current())
        co_return co_await service->fetchSubscriptionCoalesced();
    SubscriptionFetchResult result;
    result.message = QStringLiteral("subscription service unavailable");
    result.code = -1;
    result.detail = *result.message;
    co_return result;
}

QStringList RevisionCoordinatorNeighbours::currentEntryServerIps()
{
    return loadEntryServerIps();
}

void RevisionCoordinatorNeighbours::scheduleEntryIpRerun(SubscriptionRevisionCoordinator &coordinator,
                                                         const QStringList &pool)
{
    coordinator.onEntryIpsChanged(pool);
}

QCoro::Task<HeartbeatReply> RevisionCoordinatorNeighbours::sendHeartbeat()
{
    co_return HeartbeatReply{};
}

RevisionCoordinatorNeighbours &revisionCoordinatorNeighbours()
{
    static RevisionCoordinatorNeighbours absent;
    return installedRevisionCoordinatorNeighbours().currentOr(absent);
}

SubscriptionRevisionCoordinator &subscriptionRevisionCoordinator()
{
    static SubscriptionRevisionCoordinator coordinator;
    return coordinator;
}

bool isConfirmedApplied(const SubscriptionFetchResult &result)
{
    return !result.message && result.observation == ApplyObservation::applied;
}

bool isFetchedNotApplied(const SubscriptionFetchResult &result)
{
    return !result.message && result.observation == ApplyObservation::notApplied;
}

QCoro::Task<void> SubscriptionRevisionCoordinator::saveSubscriptionRevision(qint64 revision)
{
    if (!preferences().setInt(QString::fromLatin1(kSubscriptionRevisionPrefKey), revision))
        throw StorageError(StorageError::Kind::state,
                           QStringLiteral("saveSubscriptionRevision(%1) failed: prefs flush returned false").arg(revision));
    co_return;
}

void SubscriptionRevisionCoordinator::keepPendingPool(const std::optional<QStringList> &pool)
{
    if (pool && !m_pendingEntryIps)
        m_pendingEntryIps = pool;
}

QString SubscriptionRevisionCoordinator::fingerprintOf(const std::optional<QStringList> &pool) const
{
    return pool.value_or(QStringList()).join(QLatin1Char(',')) + QLatin1Char('|') +
           QString::number(m_storedRevision.value_or(-1));
}

QCoro::Task<void> SubscriptionRevisionCoordinator::refreshConfigRevision(qint64 target,
                                                                         std::optional<QStringList> pendingEntryIps,
                                                                         bool advanceToTarget)
{
    if (!m_running)
        co_return;
    if (m_refreshing) {
        if (m_refreshDone) {
            const OneShot<bool> running = *m_refreshDone;
            co_await running;
        }
        co_return;
    }
    if (m_coolDownUntilMs && *m_coolDownUntilMs > clock().nowMs())
        co_return;

    const qint64 myEpoch = m_epoch;
    OneShot<bool> done;
    m_refreshing = true;
    m_refreshDone = done;

    std::exception_ptr error;
    try {
        co_await runRefresh(myEpoch, target, pendingEntryIps, advanceToTarget);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && stillCurrent(myEpoch)) {
        coolDown();
        keepPendingPool(pendingEntryIps);
        warn(QStringLiteral("[Coordinator] refresh error: ") + exceptionText(error) + QStringLiteral("\n(no stack)") +
             QStringLiteral(", cooling down") + pendingSuffix(pendingEntryIps));
    }

    if (m_epoch == myEpoch && m_refreshDone && m_refreshDone->sameAs(done)) {
        m_refreshing = false;
        m_refreshDone.reset();
    }
    if (!done.isSettled())
        done.complete(true);
    if (m_pendingEntryIps && m_epoch == myEpoch) {
        const QStringList pool = *m_pendingEntryIps;
        const std::weak_ptr<char> life = m_life;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, life, pool] {
                if (!life.expired())
                    revisionCoordinatorNeighbours().scheduleEntryIpRerun(*this, pool);
            },
            Qt::QueuedConnection);
    }
}

void SubscriptionRevisionCoordinator::coolDown()
{
    m_coolDownUntilMs = clock().nowMs() + kRevisionRefreshCoolDownMs;
}

QCoro::Task<void> SubscriptionRevisionCoordinator::runRefresh(qint64 myEpoch, qint64 target,
                                                              std::optional<QStringList> given, bool advanceToTarget)
{
    const SubscriptionFetchResult result = co_await revisionCoordinatorNeighbours().fetchSubscriptionCoalesced();
    if (!stillCurrent(myEpoch))
        co_return;

    if (result.message) {
        coolDown();
        keepPendingPool(given);
        info(QStringLiteral("[Coordinator] refresh failed: ") + *result.message + QStringLiteral(", cooling down") +
             pendingSuffix(given));
        co_return;
    }

    const bool confirmed = isConfirmedApplied(result);
    std::optional<qint64> toStore;
    if (confirmed) {
        if (result.responseRevision)
            toStore = result.responseRevision;
        else if (!result.joinedInFlight && advanceToTarget)
            toStore = target;
    }
    if (!toStore && confirmed) {
        warn(QStringLiteral("[Coordinator] 并进了他人的刷新且响应未带 revision —— **不推进** "
                            "storedRevision(target=%1),下轮心跳重来")
                 .arg(target));
    } else if (!toStore) {
        warn(QStringLiteral("[Coordinator] fetch 成功但配置未确认进内核(observation=%1)—— **不推进** "
                            "storedRevision(target=%2)")
                 .arg(observationName(result.observation))
                 .arg(target));
    } else {
        m_storedRevision = toStore;
        co_await saveSubscriptionRevision(*toStore);
    }
    if (!stillCurrent(myEpoch))
        co_return;

    bool stopRaisedNow = false;
    if (confirmed) {
        m_coolDownUntilMs.reset();
        m_unconfirmedTarget.reset();
        m_unconfirmedCount = 0;
        m_unconfirmedStopNotified = false;
    } else {
        coolDown();
        if (advanceToTarget) {
            if (m_unconfirmedTarget != target) {
                m_unconfirmedTarget = target;
                m_unconfirmedCount = 0;
                m_unconfirmedStopNotified = false;
            }
            ++m_unconfirmedCount;
            if (m_unconfirmedCount < kRevisionRetryLimit) {
                warn(QStringLiteral("[Coordinator] revision=%1 未确认进内核(%2/3),60s 冷却后重试")
                         .arg(target)
                         .arg(m_unconfirmedCount));
            } else if (!m_unconfirmedStopNotified) {
                m_unconfirmedStopNotified = true;
                stopRaisedNow = true;
                warn(QStringLiteral("[Coordinator] revision=%1 连续 %2 次「fetch 成功但未确认进内核」—— 停止自动重试。"
                                    "基线**未**推进,故服务端 bump 或下次启动会自动解锁;`.bin` 里已是新配置,下次启动即"
                                    "生效。")
                         .arg(target)
                         .arg(m_unconfirmedCount));
                m_notice.set(QStringLiteral("线路配置已下载，应用状态未确认；如未生效请重启应用"));
            }
        }
    }

    if (toStore && *toStore < target)
        warn(QStringLiteral("[Coordinator] 合并进更早的刷新(applied=%1 < target=%2),目标留待下轮补拉")
                 .arg(*toStore)
                 .arg(target));

    if (!result.appliedEntryIps) {
        co_await NextLoopTurn();
        if (!stillCurrent(myEpoch))
            co_return;
        const QString fingerprint = fingerprintOf(given);
        if (m_degradedFingerprint != fingerprint) {
            m_degradedFingerprint = fingerprint;
            m_degradedCount = 0;
            m_degradedExhaustedLogged = false;
        }
        ++m_degradedCount;
        coolDown();
        if (m_degradedCount < kRevisionRetryLimit) {
            keepPendingPool(given);
            warn(QStringLiteral("[entry-ips] transform 降级(%1/3,指纹 %2),60s 冷却后重试")
                     .arg(m_degradedCount)
                     .arg(fingerprint));
        } else {
            m_pendingEntryIps.reset();
            warn(QStringLiteral("[entry-ips] transform 连续降级 %1 次(指纹 %2)—— 停止自动重试。基线已如实记为「未应用」,"
                                "故换池 / revision bump 后会自动解锁重试。")
                     .arg(m_degradedCount)
                     .arg(fingerprint));
        }
        co_return;
    }

    m_degradedCount = 0;
    m_degradedFingerprint.reset();
    m_degradedExhaustedLogged = false;
    if (confirmed)
        m_notice.set(QStringLiteral("连接信息已自动更新"));
    else if (!stopRaisedNow)
        m_notice.set(isFetchedNotApplied(result) ? QStringLiteral("线路配置已下载，但未能应用")
                                                 : QStringLiteral("配置已保存，应用状态待确认"));
    co_await NextLoopTurn();
    if (!stillCurrent(myEpoch))
        co_return;
    std::optional<QStringList> current;
    std::optional<QString> readError;
    try {
        current = revisionCoordinatorNeighbours().currentEntryServerIps();
    } catch (...) {
        readError = exceptionText(std::current_exception());
    }
    if (!stillCurrent(myEpoch))
        co_return;
    if (readError)
        warn(QStringLiteral("[entry-ips] 对账最新入口池失败,保留既有待补跑: ") + *readError +
             QStringLiteral("\n(no stack)"));
    else if (*current == *result.appliedEntryIps)
        m_pendingEntryIps.reset();
    else
        m_pendingEntryIps = current;
}

} // namespace bw
