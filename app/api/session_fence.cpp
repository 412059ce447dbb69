#include "api/session_fence.h"

#include "models/records/app_log.h"
#include "storage/vault/handoff_store.h"

#include <exception>

namespace bw {

namespace {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Started without a caller waiting on it; the fence's completion is what
// callers await.
QCoro::Task<> runTeardown(LaneLink link, QString key, QString reason, TeardownBody body,
                          qint64 generation, SettleSignal finished, std::function<void(const QString &)> clearIfOwn)
{
    co_await link.previous;
    std::exception_ptr failure;
    try {
        if (body)
            co_await body(generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // There is no trace of a C++ exception to print; the line keeps its
        // shape so readers of the log find it where they expect.
        warn(QStringLiteral("[auth] destructive(") + reason + QStringLiteral(") 抛出(已吞,后续条目不受影响): ")
             + describe(failure) + u'\n');
    }
    completeIfPending(link);
    clearIfOwn(key);
    finished.complete();
}

} // namespace

void completeIfPending(LaneLink &link)
{
    if (!link.done.isSettled())
        link.done.complete();
}

SettleSignal SessionFence::settled()
{
    SettleSignal done;
    done.complete();
    return done;
}

qint64 SessionFence::bumpAuthGeneration(const QString &reason)
{
    const qint64 previous = m_generation++;
    info(QStringLiteral("[auth-gen] ") + QString::number(previous) + QStringLiteral(" → ")
         + QString::number(m_generation) + QStringLiteral(" (") + reason + u')');
    return previous;
}

void SessionFence::invalidateAuthSession(const QString &reason)
{
    m_phase = priv::AuthSessionPhase::invalidated;
    bumpAuthGeneration(reason);
}

bool SessionFence::isSessionCurrent(qint64 generation) const
{
    return generation == m_generation && m_phase == priv::AuthSessionPhase::active;
}

bool SessionFence::isStaleForAuth(bool requiresAuth, qint64 generation) const
{
    return requiresAuth && !isSessionCurrent(generation);
}

LaneLink SessionFence::appendLaneLink()
{
    LaneLink link;
    link.previous = m_sessionLane;
    m_sessionLane = link.done;
    return link;
}

SettleSignal SessionFence::runDestructiveTeardown(const QString &group, const QString &reason, TeardownBody body)
{
    const QString joinKey = QString::number(m_generation) + u':' + group;
    if (m_teardownTask && m_teardownKey == joinKey) {
        info(QStringLiteral("[auth] destructive(") + reason + QStringLiteral(") 命中同组同代次合并(key=") + joinKey
             + QStringLiteral(")—— 等待既有清理,不重跑"));
        return *m_teardownTask;
    }
    invalidateAuthSession(QStringLiteral("teardown:") + reason);
    handoffStore().markHandoffMutationAuth(QStringLiteral("teardown:") + reason);
    const qint64 generation = m_generation;
    const QString key = QString::number(generation) + u':' + group;
    m_teardownKey = key;
    LaneLink link = appendLaneLink();
    SettleSignal finished;
    m_teardownTask = finished;
    // A newer teardown that started meanwhile keeps its own key and task.
    auto clearIfOwn = [this](const QString &own) {
        if (m_teardownKey == own) {
            m_teardownKey.reset();
            m_teardownTask.reset();
        }
    };
    (void)runTeardown(std::move(link), key, reason, std::move(body), generation, finished, clearIfOwn);
    return finished;
}

void SessionFence::dropLateForcedLogout(qint64 generation)
{
    if (isSessionCurrent(generation)) {
        onAuthRejected();
        return;
    }
    warn(QStringLiteral("[auth-gen] 丢弃迟到的强退回调(发起=") + QString::number(generation) + QStringLiteral(",现=")
         + QString::number(m_generation) + QStringLiteral(")—— 它属于已作废的会话,不得用来拆当前会话"));
}

void SessionFence::onAuthRejected()
{
    runDestructiveTeardown(QString::fromLatin1(kTeardownSessionDestroy), QStringLiteral("auth-expired"),
                           installedAuthExpiredTeardown().current());
}

SessionFence &sessionFence()
{
    static SessionFence fallback;
    return installedSessionFence().currentOr(fallback);
}

RawApiEnvelope quietStaleEnvelope(const QString &label)
{
    warn(QStringLiteral("[auth-gen] ") + label
         + QStringLiteral(":会话已作废,本次请求按 -1 安静失败(不记域名健康、不改任何账号状态)"));
    return localEnvelope(-1, QStringLiteral("账号已切换,本次请求已取消"));
}

} // namespace bw
