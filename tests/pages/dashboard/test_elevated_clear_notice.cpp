// The notice after a stop whose clear needed administrator rights: when it
// shows, when its button acts, and what a confirmed or failed clear leaves.

#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "pages/dashboard/elevated_clear_notice.h"
#include "platform/one_shot.h"
#include "support/run_task.h"
#include "system_proxy/settlement_flags.h"

#include <gtest/gtest.h>

#include <optional>

using namespace bw;
using namespace bw::test;

namespace {

// Feeds the overridden proxyStateProvider, so a test can set the proxy's state directly and the
// notice sees the change through the watch.
const StateProvider<ProxyState> noticeProxyState{"elevatedNoticeProxyState", ProxyState(), Lifetime::lasting};

// Starts with the notice showing: both flags are raised and the proxy state is the default. The
// flags are set in the constructor's body, after m_notice was built, so the notice must follow the
// container and not only read it once.
class ElevatedClearNoticeTest : public ::testing::Test
{
protected:
    ElevatedClearNoticeTest()
    {
        m_container.set(systemProxyClearNeedsElevationProvider, true);
        m_container.set(systemProxyUnconfirmedProvider, true);
        // Drops the six characters of "[APP] ", so expected lines can be written without it. The
        // sink captures this fixture and therefore has to be taken out again in the destructor.
        setAppLogListSink([this](const Log &l) { m_logs.append(l.payload.mid(QStringLiteral("[APP] ").size())); });
    }
    ~ElevatedClearNoticeTest() override { setAppLogListSink({}); }

    ElevatedClearNoticeHooks hooks()
    {
        ElevatedClearNoticeHooks h;
        h.elevatedClear = [this]() -> QCoro::Task<bool> {
            // Counted on entry, so a clear that is still waiting is already visible to the test.
            ++m_clears;
            if (m_pending) {
                // The coroutine waits on its own copy; complete() on the member still wakes it.
                // Without a pending value the clear ends at once with m_result.
                OneShot<bool> pending = *m_pending;
                co_return co_await pending;
            }
            co_return m_result;
        };
        h.setResidual = [this](bool value) { m_residualWrites.append(value); };
        return h;
    }

    // Declared before m_notice, which refers to it, so it is built earlier and destroyed later.
    // m_result starts as false: a clear counts as unconfirmed unless the test says otherwise.
    ProviderContainer m_container{
        {proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(noticeProxyState); })}};
    bool m_result = false;
    std::optional<OneShot<bool>> m_pending;
    int m_clears = 0;
    QList<bool> m_residualWrites;
    QStringList m_logs;
    ElevatedClearNotice m_notice{m_container, hooks()};
};

} // namespace

TEST_F(ElevatedClearNoticeTest, ShowsOnlyWhileTheStopLeftOurProxyBehind)
{
    EXPECT_TRUE(m_notice.shown());
    int changes = 0;
    QObject::connect(&m_notice, &ElevatedClearNotice::changed, [&] { ++changes; });
    m_container.set(systemProxyClearNeedsElevationProvider, false);
    EXPECT_FALSE(m_notice.shown());
    // At least one signal is asked for, not an exact number, since several inputs feed the notice.
    EXPECT_GT(changes, 0);
}

TEST_F(ElevatedClearNoticeTest, AConfirmedClearDropsBothFlagsAndTheRememberedLeftover)
{
    m_result = true;
    runTask(m_notice.clearWithRights());
    EXPECT_EQ(m_clears, 1);
    EXPECT_FALSE(m_container.read(systemProxyClearNeedsElevationProvider));
    EXPECT_FALSE(m_container.read(systemProxyUnconfirmedProvider));
    // Exactly one write, and it is false: the stored mark for a leftover proxy is withdrawn once.
    EXPECT_EQ(m_residualWrites, QList<bool>{false});
    EXPECT_FALSE(m_notice.shown());
    EXPECT_FALSE(m_notice.busy());
}

TEST_F(ElevatedClearNoticeTest, AnUnconfirmedOrThrowingClearKeepsTheNoticeForAnotherTry)
{
    runTask(m_notice.clearWithRights());
    ElevatedClearNoticeHooks throwing = hooks();
    throwing.elevatedClear = []() -> QCoro::Task<bool> {
        throw std::runtime_error("prompt vanished");
        // Never reached, but the co_return makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of arriving when the task is awaited.
        co_return true;
    };
    ElevatedClearNotice second(m_container, throwing);
    runTask(second.clearWithRights());
    for (const ElevatedClearNotice *notice : {&m_notice, &second}) {
        EXPECT_TRUE(notice->shown());
        EXPECT_FALSE(notice->busy());
    }
    // Both notices share the container, so one look at the flags covers the failed and the
    // throwing clear.
    EXPECT_TRUE(m_container.read(systemProxyClearNeedsElevationProvider));
    EXPECT_TRUE(m_container.read(systemProxyUnconfirmedProvider));
    EXPECT_TRUE(m_residualWrites.isEmpty());
    // Tried again, it runs again.
    m_result = true;
    runTask(m_notice.clearWithRights());
    // The first try and this one; the throwing hook does not touch the counter.
    EXPECT_EQ(m_clears, 2);
    EXPECT_FALSE(m_notice.shown());
}

TEST_F(ElevatedClearNoticeTest, AClosedGateAtTheClickLogsItsInputsAndChangesNothing)
{
    // Either input closes the gate: in the first row the proxy is running as the system proxy, in
    // the second no leftover is flagged. The log line must carry all three values as they stood at
    // the click.
    struct Row
    {
        const char *name;
        bool residual;
        ProxyState state;
        QString log;
    };
    const Row rows[] = {
        {"running as the system proxy", true, ProxyState{true, true, {}, 7890},
         "[proxy] elevated-clear skipped — gate closed at click (residual=true isStart=true systemProxy=true)"},
        {"nothing left behind", false, ProxyState{false, true, {}, 7890},
         "[proxy] elevated-clear skipped — gate closed at click (residual=false isStart=false systemProxy=true)"},
    };
    // Set to succeed on purpose: if a closed gate let the clear through, the flag and the writes
    // would change and show it.
    m_result = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_logs.clear();
        m_container.set(systemProxyClearNeedsElevationProvider, row.residual);
        m_container.set(noticeProxyState, row.state);
        runTask(m_notice.clearWithRights());
        EXPECT_EQ(m_clears, 0);
        EXPECT_EQ(m_container.read(systemProxyClearNeedsElevationProvider), row.residual);
        EXPECT_TRUE(m_residualWrites.isEmpty());
        EXPECT_TRUE(m_logs.contains(row.log)) << m_logs.join('\n').toStdString();
    }
    // Running in TUN mode (no system proxy) the gate is open.
    m_container.set(systemProxyClearNeedsElevationProvider, true);
    m_container.set(noticeProxyState, ProxyState{true, false, {}, 7890});
    runTask(m_notice.clearWithRights());
    EXPECT_EQ(m_clears, 1);
}

TEST_F(ElevatedClearNoticeTest, ASecondClickWhileBusyDoesNothing)
{
    m_pending.emplace();
    QCoro::Task<void> first = m_notice.clearWithRights();
    ASSERT_TRUE(waitUntil([&] { return m_notice.busy(); }));
    // Returns while the first clear is still held, so the busy check has to come before the hook;
    // otherwise the count would be 2.
    runTask(m_notice.clearWithRights());
    EXPECT_EQ(m_clears, 1);
    m_pending->complete(true);
    runTask(std::move(first));
    EXPECT_FALSE(m_notice.busy());
    EXPECT_FALSE(m_notice.shown());
}

TEST_F(ElevatedClearNoticeTest, AClearThatEndsAfterTheNoticeWentAwayWritesNothing)
{
    m_pending.emplace();
    QCoro::Task<void> running = m_notice.clearWithRights();
    ASSERT_TRUE(waitUntil([&] { return m_notice.busy(); }));
    // A new stop settlement resolved it meanwhile.
    m_container.set(systemProxyClearNeedsElevationProvider, false);
    // A witness: a confirmed clear would lower this flag, so finding it still raised shows that
    // the late result was dropped.
    m_container.set(systemProxyUnconfirmedProvider, true);
    m_pending->complete(true);
    runTask(std::move(running));
    EXPECT_TRUE(m_container.read(systemProxyUnconfirmedProvider));
    EXPECT_TRUE(m_residualWrites.isEmpty());
    // Busy ends even when the result is dropped, or the button would stay dead the next time the
    // notice shows.
    EXPECT_FALSE(m_notice.busy());
}
