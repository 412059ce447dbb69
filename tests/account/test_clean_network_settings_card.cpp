// The login page's card for a leftover system proxy: the check when it is
// created, when it shows, and what each clean-up outcome leaves.

#include "account/clean_network_settings_card.h"
#include "models/records/app_log.h"
#include "platform/one_shot.h"
#include "support/run_task.h"
#include "system_proxy/settlement_flags.h"

#include <gtest/gtest.h>

#include <optional>

using namespace bw;
using namespace bw::test;

namespace {

// Drives the card through fake hooks: a test sets what the probe and the clean-up answer, then
// reads how often each was called.
class CleanNetworkSettingsCardTest : public ::testing::Test
{
protected:
    // Cuts the first six characters, the length of "[APP] ", from each payload, so expected lines
    // are written without that prefix.
    CleanNetworkSettingsCardTest() { setAppLogListSink([this](const Log &l) { m_logs.append(l.payload.mid(QStringLiteral("[APP] ").size())); }); }
    ~CleanNetworkSettingsCardTest() override { setAppLogListSink({}); }

    // The hooks write to this fixture's members. Their lambdas are coroutines that reach the
    // fixture through their own captures, so whatever holds the lambdas must outlive a running
    // call.
    CleanNetworkSettingsHooks hooks()
    {
        CleanNetworkSettingsHooks h;
        h.probe = [this](std::function<bool()> stillShown) -> QCoro::Task<bool> {
            ++m_probes;
            // Kept so that a test can call it after the probe has ended, as long as the card still
            // exists.
            m_stillShown = std::move(stillShown);
            co_return m_clearable;
        };
        h.clean = [this]() -> QCoro::Task<ResidualCleanOutcome> {
            ++m_cleans;
            // Thrown inside the coroutine, so the card meets the exception when it awaits the
            // task. The call is counted before the throw, and m_outcome is then never returned.
            if (m_throw)
                throw std::runtime_error("listing failed");
            co_return m_outcome;
        };
        return h;
    }

    ProviderContainer m_container;
    bool m_clearable = true;
    bool m_throw = false;
    ResidualCleanOutcome m_outcome = ResidualCleanOutcome::cleared;
    std::function<bool()> m_stillShown;
    int m_probes = 0;
    int m_cleans = 0;
    QStringList m_logs;
};

} // namespace

// Each pass builds a new card, which starts hidden and follows the probe's answer.
TEST_F(CleanNetworkSettingsCardTest, TheCreationCheckShowsTheCardOnlyForAClearableLeftover)
{
    for (const bool clearable : {true, false}) {
        SCOPED_TRACE(clearable);
        m_clearable = clearable;
        CleanNetworkSettingsCard card(m_container, hooks());
        EXPECT_FALSE(card.shown());
        runTask(card.probeOnce());
        EXPECT_EQ(card.shown(), clearable);
        EXPECT_EQ(card.confirmedClearable(), clearable);
        ASSERT_TRUE(m_stillShown);
        // Expected to be true in both passes, even where the card stays hidden, so this answer
        // does not follow shown().
        EXPECT_TRUE(m_stillShown());
        // Once only.
        runTask(card.probeOnce());
    }
    // Two cards asked twice each make four calls but two probes, because the second call on a card
    // does nothing.
    EXPECT_EQ(m_probes, 2);
}

// With the flag already set there is nothing to find out, so the probe is skipped. The card shows
// because of the flag, while confirmedClearable stays false since no probe confirmed anything.
TEST_F(CleanNetworkSettingsCardTest, TheStopsFlagShowsTheCardWithoutAProbe)
{
    m_container.set(systemProxyClearNeedsElevationProvider, true);
    CleanNetworkSettingsCard card(m_container, hooks());
    runTask(card.probeOnce());
    EXPECT_EQ(m_probes, 0);
    EXPECT_TRUE(card.shown());
    EXPECT_FALSE(card.confirmedClearable());
}

TEST_F(CleanNetworkSettingsCardTest, EachCleanUpOutcomeEndsOrKeepsTheCard)
{
    struct Row
    {
        const char *name;
        ResidualCleanOutcome outcome;
        bool throws;
        bool shownAfter;
        bool flagAfter;
        QString message;
    };
    // The throwing row carries the outcome "cleared" on purpose: had that value been used, the
    // flag would end up false, but it stays true.
    const Row rows[] = {
        {"cleared", ResidualCleanOutcome::cleared, false, false, false, {}},
        // Nothing was cleared, yet there is nothing left to offer.
        {"no action needed", ResidualCleanOutcome::noActionNeeded, false, false, true, {}},
        {"a throw counts as no action needed", ResidualCleanOutcome::cleared, true, false, true, {}},
        {"rights still needed", ResidualCleanOutcome::needsAdminUnresolved, false, true, true,
         QStringLiteral("未完成授权。网页仍打不开时，可稍后再点一次“清理网络设置”。")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row because a "cleared" outcome turns it off. It also makes the new
        // card visible, and a hidden card would not start a clean-up.
        m_container.set(systemProxyClearNeedsElevationProvider, true);
        m_outcome = row.outcome;
        m_throw = row.throws;
        m_logs.clear();
        CleanNetworkSettingsCard card(m_container, hooks());
        runTask(card.cleanUp());
        EXPECT_EQ(card.shown(), row.shownAfter);
        EXPECT_EQ(card.done(), !row.shownAfter);
        EXPECT_FALSE(card.busy());
        EXPECT_EQ(card.message(), row.message);
        EXPECT_EQ(m_container.read(systemProxyClearNeedsElevationProvider), row.flagAfter);
        // Compares two truth values, so the line must appear in the throwing row and must be
        // absent from the others.
        EXPECT_EQ(row.throws, m_logs.contains(QStringLiteral("[macos-residual] login-card cleanResidual threw: listing failed")))
            << m_logs.join('\n').toStdString();
    }
}

// Takes one card through an unresolved try, a finishing try and a call after it is done.
TEST_F(CleanNetworkSettingsCardTest, ATryAgainClearsTheLastMessageAndADoneCardNeverReturns)
{
    m_container.set(systemProxyClearNeedsElevationProvider, true);
    m_outcome = ResidualCleanOutcome::needsAdminUnresolved;
    CleanNetworkSettingsCard card(m_container, hooks());
    runTask(card.cleanUp());
    ASSERT_FALSE(card.message().isEmpty());
    m_outcome = ResidualCleanOutcome::noActionNeeded;
    runTask(card.cleanUp());
    EXPECT_TRUE(card.message().isEmpty());
    EXPECT_TRUE(card.done());
    // A later stop that needs rights belongs to the dashboard's notice.
    m_container.set(systemProxyClearNeedsElevationProvider, true);
    EXPECT_FALSE(card.shown());
    runTask(card.cleanUp());
    // The first two calls reached the hook; the third, on a card that is done, did not, although
    // the flag was set again.
    EXPECT_EQ(m_cleans, 2);
}

// Neither the flag nor the probe gives this card a reason to show, so a clean-up request must stop
// before the hook.
TEST_F(CleanNetworkSettingsCardTest, AHiddenCardOffersNothing)
{
    m_clearable = false;
    CleanNetworkSettingsCard card(m_container, hooks());
    runTask(card.probeOnce());
    runTask(card.cleanUp());
    EXPECT_EQ(m_cleans, 0);
}
