// The session fence and the destructive-teardown lane, with the teardown
// bodies as small scripted steps.

#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/one_shot.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::waitUntil;

// Each test gets its own fence, installed as the process-wide one and already in the active phase,
// because a void session makes every authorized request stale whatever its generation. Log lines
// are gathered in logs, since several outcomes, such as a dropped callback or a swallowed
// exception, are checked by the text they write.
class SessionFenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fence.setSessionPhase(priv::AuthSessionPhase::active);
        m_useFence.emplace(installedSessionFence(), &fence);
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it is cleared while logs still exists; a later line
        // would otherwise be appended to a destroyed list.
        setAppLogListSink({});
        m_useExpired.reset();
        m_useFence.reset();
    }

    // Matches a fragment, not the whole payload, and counts a record once however often the text
    // occurs in it.
    int linesWith(const QString &text) const
    {
        int n = 0;
        for (const Log &l : logs)
            n += l.payload.contains(text) ? 1 : 0;
        return n;
    }

    // A body that records its generation and waits until the test lets it go.
    TeardownBody heldBody(QList<qint64> &ran, SettleSignal release)
    {
        // The captures live in the closure and not in the coroutine frame, so the stored body has
        // to outlive its suspended run. The signal is copied, and completing the test's own copy
        // still wakes the body.
        return [&ran, release](qint64 generation) -> QCoro::Task<> {
            ran.append(generation);
            co_await release;
        };
    }

    SessionFence fence;
    QList<Log> logs;
    std::optional<ScopedOverride<SessionFence *>> m_useFence;
    std::optional<ScopedOverride<TeardownBody>> m_useExpired;
};

TEST_F(SessionFenceTest, OnlyAnAuthorizedRequestOfAnOtherGenerationOrAVoidSessionIsStale)
{
    const qint64 g = fence.authGeneration();
    EXPECT_FALSE(fence.isStaleForAuth(true, g));
    EXPECT_TRUE(fence.isStaleForAuth(true, g - 1));
    EXPECT_FALSE(fence.isStaleForAuth(false, g - 1));

    // The call returns the generation it leaves: with g = 5 it returns 5, and the log reads 5 → 6.
    EXPECT_EQ(fence.bumpAuthGeneration(QStringLiteral("sign-in")), g);
    EXPECT_EQ(linesWith(QStringLiteral("[auth-gen] ") + QString::number(g) + QStringLiteral(" → ")
                        + QString::number(g + 1) + QStringLiteral(" (sign-in)")),
              1);
    fence.invalidateAuthSession(QStringLiteral("teardown:logout"));
    EXPECT_EQ(fence.sessionPhase(), priv::AuthSessionPhase::invalidated);
    // The generation is read afresh, so the request is current by number and only the invalidated
    // phase can make it stale.
    EXPECT_TRUE(fence.isStaleForAuth(true, fence.authGeneration()));
    EXPECT_FALSE(fence.isStaleForAuth(false, fence.authGeneration()));

    const RawApiEnvelope quiet = quietStaleEnvelope(QStringLiteral("发送前"));
    EXPECT_EQ(quiet.code, -1);
    EXPECT_EQ(quiet.message, QStringLiteral("账号已切换,本次请求已取消"));
}

TEST_F(SessionFenceTest, RejectionsOfOneGenerationStartOneTeardownAndLateOnesAreDropped)
{
    QList<qint64> ran;
    SettleSignal release;
    m_useExpired.emplace(installedAuthExpiredTeardown(), heldBody(ran, release));
    const qint64 g = fence.authGeneration();

    // The first call finds g current, moves the fence to g + 1 and starts the teardown; the second
    // still carries g and is now late. With g = 5, the body sees 6, the key is "6:session-destroy"
    // and the log names 5 and 6.
    fence.dropLateForcedLogout(g);
    fence.dropLateForcedLogout(g);
    // No event loop has run yet: the body starts inside the call and goes on up to its first
    // co_await.
    EXPECT_EQ(ran, QList<qint64>{g + 1});
    EXPECT_EQ(fence.teardownKey(), QString::number(g + 1) + QStringLiteral(":session-destroy"));
    const QString late = QStringLiteral("[auth-gen] 丢弃迟到的强退回调(发起=") + QString::number(g)
                         + QStringLiteral(",现=") + QString::number(g + 1) + u')';
    EXPECT_EQ(linesWith(late), 1);

    // A sign-out while that teardown is pending joins it.
    const SettleSignal joined = fence.runDestructiveTeardown(QString::fromLatin1(kTeardownSessionDestroy),
                                                             QStringLiteral("logout"), heldBody(ran, release));
    EXPECT_EQ(linesWith(QStringLiteral("命中同组同代次合并(key=") + QString::number(g + 1)
                        + QStringLiteral(":session-destroy)")),
              1);
    // The body passed by the joining sign-out never runs; its caller only shares the outcome of
    // the pending one.
    EXPECT_EQ(ran.size(), 1);
    release.complete();
    EXPECT_TRUE(joined.isSettled());
    EXPECT_FALSE(fence.teardownKey());

    // After a new sign-in two generations on, the old session's rejection
    // still tears nothing down.
    fence.bumpAuthGeneration(QStringLiteral("sign-in"));
    fence.setSessionPhase(priv::AuthSessionPhase::active);
    fence.dropLateForcedLogout(g);
    EXPECT_EQ(ran.size(), 1);
    // The fragment includes the present generation, so the earlier line that ended in g + 1 is not
    // counted here.
    EXPECT_EQ(linesWith(QStringLiteral("(发起=") + QString::number(g) + QStringLiteral(",现=")
                        + QString::number(g + 2) + u')'),
              1);
}

TEST_F(SessionFenceTest, TheLaneRunsEntriesInOrderAndAThrowingBodyBlocksNothing)
{
    QList<QString> order;
    SettleSignal releaseRescue;
    const SettleSignal rescue = fence.runDestructiveTeardown(
        QString::fromLatin1(kTeardownLocalRescue), QStringLiteral("local-rescue"),
        [&](qint64) -> QCoro::Task<> {
            order.append(QStringLiteral("rescue"));
            co_await releaseRescue;
            order.append(QStringLiteral("rescue done"));
            // Thrown after a suspension, so the error surfaces when the lane resumes the body and
            // not in the call that queued it.
            throw std::runtime_error("disk gone");
        });
    // Another group: it queues instead of joining.
    const SettleSignal signOut = fence.runDestructiveTeardown(
        QString::fromLatin1(kTeardownSessionDestroy), QStringLiteral("logout"), [&](qint64) -> QCoro::Task<> {
            order.append(QStringLiteral("sign-out"));
            co_return;
        });
    // A sign-in's entry behind both.
    LaneLink signIn = fence.appendLaneLink();
    // The lane was empty, so the rescue began at once; the sign-out has not run a single statement
    // while the rescue is held.
    EXPECT_EQ(order, QList<QString>{QStringLiteral("rescue")});
    EXPECT_FALSE(signIn.previous.isSettled());

    releaseRescue.complete();
    ASSERT_TRUE(waitUntil([&] { return signOut.isSettled(); }));
    // A failed entry still settles its signal, so whoever waits on it is released.
    EXPECT_TRUE(rescue.isSettled());
    EXPECT_EQ(order, (QList<QString>{QStringLiteral("rescue"), QStringLiteral("rescue done"), QStringLiteral("sign-out")}));
    EXPECT_EQ(linesWith(QStringLiteral("[auth] destructive(local-rescue) 抛出(已吞,后续条目不受影响): disk gone")), 1);
    EXPECT_TRUE(signIn.previous.isSettled());
    // Completing the link a second time must be harmless, hence the repeated call.
    completeIfPending(signIn);
    completeIfPending(signIn);
    EXPECT_TRUE(signIn.done.isSettled());
}

} // namespace
