// The coordinator's life around the refresh step: start and reset, the
// heartbeat and its schedule, and what a reported revision or a new entry-IP
// pool makes of the refresh.

#include "config/subscription_revision_coordinator.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/crypto.h"
#include "platform/preferences.h"

#include <exception>

namespace bw {

namespace {

constexpr auto kNoStackText = "\n(no stack)";

} // namespace

qint64 secureRandomUpTo(qint64 maxInclusive)
{
    if (maxInclusive <= 0)
        return 0;
    const QByteArray bytes = crypto::randomBytes(8);
    quint64 value = 0;
    for (char c : bytes)
        value = (value << 8) | quint8(c);
    return qint64(value % quint64(maxInclusive + 1));
}

SubscriptionRevisionCoordinator::SubscriptionRevisionCoordinator(RandomBelow random)
    : m_random(random ? std::move(random) : RandomBelow(secureRandomUpTo))
{
}

SubscriptionRevisionCoordinator::~SubscriptionRevisionCoordinator() = default;

void SubscriptionRevisionCoordinator::adoptSubscriptionRevision(qint64 revision, std::optional<qint64> issuedEpoch)
{
    if (!m_running)
        return;
    if (issuedEpoch && *issuedEpoch != m_epoch) {
        warn(QStringLiteral("[Coordinator] 丢弃跨会话的迟到 revision=%1 (issued_epoch=%2, current=%3)")
                 .arg(revision)
                 .arg(*issuedEpoch)
                 .arg(m_epoch));
        return;
    }
    if (!m_storedRevision) {
        m_storedRevision = revision;
        // Only the next cold start depends on this write: a failure costs at
        // most one missed refresh, so it is logged and not waited for.
        (void)[](SubscriptionRevisionCoordinator *self, qint64 value) -> QCoro::Task<void> {
            std::exception_ptr error;
            try {
                co_await self->saveSubscriptionRevision(value);
            } catch (...) {
                error = std::current_exception();
            }
            if (error)
                warn(QStringLiteral("[Coordinator] 持久化 subscription_revision=%1 失败,下次冷启动可能漏掉一次刷新: ")
                         .arg(value) +
                     exceptionText(error) + QString::fromLatin1(kNoStackText));
        }(this, revision);
        return;
    }
    if (*m_storedRevision < revision && (m_unconfirmedCount < kRevisionRetryLimit || m_unconfirmedTarget != revision))
        (void)refreshConfigRevision(revision, std::nullopt, true);
}

void SubscriptionRevisionCoordinator::onEntryIpsChanged(const QStringList &pool)
{
    if (m_degradedCount >= kRevisionRetryLimit && m_degradedFingerprint == fingerprintOf(pool)) {
        if (!m_degradedExhaustedLogged) {
            m_degradedExhaustedLogged = true;
            warn(QStringLiteral("[entry-ips] 当前指纹已耗尽降级重试额度,后续同指纹触发一律跳过(换池或 revision bump "
                                "后自动解锁)"));
        }
        return;
    }
    const qint64 now = clock().nowMs();
    const bool defer = !m_running || m_refreshing || (m_nextEntryIpRerunAtMs && now < *m_nextEntryIpRerunAtMs) ||
                       (m_coolDownUntilMs && now < *m_coolDownUntilMs);
    if (defer) {
        m_pendingEntryIps = pool;
        return;
    }
    m_pendingEntryIps.reset();
    m_nextEntryIpRerunAtMs = now + kEntryIpsRefreshGapMs;
    (void)refreshConfigRevision(m_storedRevision.value_or(0), pool);
}

void SubscriptionRevisionCoordinator::start()
{
    if (m_running)
        return;
    m_running = true;
    const qint64 myEpoch = ++m_epoch;

    std::optional<qint64> stored;
    try {
        stored = preferences().getInt(QString::fromLatin1(kSubscriptionRevisionPrefKey));
    } catch (...) {
        warn(QStringLiteral("[Coordinator] 读取本地 subscription_revision 失败,按「首次收到即采纳」继续并照常启动心跳: ") +
             exceptionText(std::current_exception()) + QString::fromLatin1(kNoStackText));
    }
    if (!stillCurrent(myEpoch))
        return;
    if (!m_storedRevision)
        m_storedRevision = stored;
    armHeartbeat(kFirstHeartbeatMinMs + m_random(kFirstHeartbeatJitterSec) * 1000);
}

void SubscriptionRevisionCoordinator::scheduleHeartbeat()
{
    if (!m_running)
        return;
    m_timer.reset();
    const qint64 base = revisionCoordinatorNeighbours().appControllerInitialised() ? kHeartbeatAttachedBaseMs
                                                                                   : kHeartbeatDetachedBaseMs;
    armHeartbeat(base + m_random(kHeartbeatJitterSec) * 1000 - kHeartbeatJitterShiftMs);
}

void SubscriptionRevisionCoordinator::armHeartbeat(qint64 delayMs)
{
    m_timer.reset();
    m_timer = clock().singleShot(delayMs, [this] { fireHeartbeat(); });
}

void SubscriptionRevisionCoordinator::fireHeartbeat()
{
    // The next beat is armed at once, so a slow request never delays it.
    (void)heartbeat();
    scheduleHeartbeat();
}

QCoro::Task<void> SubscriptionRevisionCoordinator::heartbeat()
{
    const qint64 myEpoch = m_epoch;
    const std::weak_ptr<char> life = m_life;
    std::exception_ptr error;
    try {
        if (m_pendingEntryIps) {
            const QStringList pending = *m_pendingEntryIps;
            onEntryIpsChanged(pending);
        }
        const HeartbeatReply reply = co_await revisionCoordinatorNeighbours().sendHeartbeat();
        if (life.expired() || !stillCurrent(myEpoch))
            co_return;
        if (reply.code != 0 || !reply.data || !reply.data->is_object())
            co_return;
        const Json &data = *reply.data;
        revisionCoordinatorNeighbours().applyHeartbeatUserFields(data);
        if (!stillCurrent(myEpoch))
            co_return;
        if (const auto status = data.find("account_status"); status != data.end() && status->is_string())
            m_heartbeatAccountStatus.set(QString::fromStdString(status->get<std::string>()));
        if (const auto revision = data.find("subscription_revision");
            revision != data.end() && revision->is_number_integer())
            adoptSubscriptionRevision(revision->get<qint64>(), myEpoch);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        warn(QStringLiteral("[Coordinator] heartbeat failed(不影响下一跳,pending 仍会在后续心跳 drain): ") +
             exceptionText(error) + QString::fromLatin1(kNoStackText));
}

void SubscriptionRevisionCoordinator::resetCoordinatorForLogout()
{
    m_running = false;
    m_timer.reset();

    m_refreshing = false;
    if (m_refreshDone && !m_refreshDone->isSettled())
        m_refreshDone->complete(true);
    m_refreshDone.reset();
    m_pendingEntryIps.reset();
    m_coolDownUntilMs.reset();
    m_nextEntryIpRerunAtMs.reset();
    m_unconfirmedCount = 0;
    m_unconfirmedTarget.reset();
    m_unconfirmedStopNotified = false;
    m_degradedCount = 0;
    m_degradedFingerprint.reset();
    m_degradedExhaustedLogged = false;

    ++m_epoch;
    m_storedRevision.reset();

    m_notice.set(std::nullopt);
    m_heartbeatAccountStatus.set(QString::fromLatin1(kHeartbeatActiveStatus));
}

} // namespace bw
