// The dashboard's start-up run on the fake clock: the scan at once, the
// wizard 1.5 s later behind the tour gate, nothing once the page is gone, and
// a skipped wizard putting the TUN prompt off once.

#include "models/state/macos_admin_state_provider.h"
#include "pages/dashboard/dashboard_startup.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Records what the start-up run asks for and in which form. The gate's length and the wizard's
// answer are plain fields that a test sets before it moves the clock.
class FakeNeighbours final : public DashboardNeighbours
{
public:
    void scanProxyConflictsFromDashboard() override { ++scans; }
    QCoro::Task<> waitForOnboardingGate() override
    {
        // Counted before the wait, so a test can tell a run held at the gate from one that never
        // got there. With tourMs at 0 nothing suspends and the wizard follows within the same
        // advance.
        ++gates;
        if (tourMs > 0)
            co_await clock().sleep(tourMs);
    }
    QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(bool forced) override
    {
        wizards.append(forced);
        co_return answer;
    }

    int scans = 0;
    int gates = 0;
    qint64 tourMs = 0;
    QList<bool> wizards;
    PermissionWizardResult answer = PermissionWizardResult::skipped;
};

// The overrides sit in optionals so that they begin in SetUp() and end in TearDown(), in reverse
// order, while the fakes they point at are still alive. The subscription counts changes in the
// fixture's container only.
class DashboardStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useClock.emplace(installedClock(), &fakeClock);
        useNeighbours.emplace(installedDashboardNeighbours(), &neighbours);
        watch = container.listen(macosAdminStateProvider,
                                 [this](const MacosAdminState &, const MacosAdminState &) { ++adminChanges; });
    }
    void TearDown() override
    {
        useNeighbours.reset();
        useClock.reset();
    }

    // The lambda reads the member on each call, so setting mounted to false later is seen by a run
    // that is already waiting.
    QCoro::Task<> start() { return runDashboardStartup(container, [this] { return mounted; }); }

    test::FakeClock fakeClock;
    std::optional<ScopedOverride<Clock *>> useClock;
    FakeNeighbours neighbours;
    std::optional<ScopedOverride<DashboardNeighbours *>> useNeighbours;
    ProviderContainer container;
    Subscription watch;
    int adminChanges = 0;
    bool mounted = true;
};

TEST_F(DashboardStartupTest, ScanAtOnceWizardAfterOneAndAHalfSeconds)
{
    auto run = start();
    EXPECT_EQ(neighbours.scans, 1);
    // 1499 ms is still too early and one more makes 1500, which pins the delay from both sides.
    fakeClock.advance(1499);
    EXPECT_TRUE(neighbours.wizards.isEmpty());
    fakeClock.advance(1);
    // One entry, and false: the wizard was offered once and not forced.
    EXPECT_EQ(neighbours.wizards, QList<bool>{false});
    EXPECT_TRUE(run.isReady());
    EXPECT_TRUE(container.read(macosAdminStateProvider).promptDismissed);
    EXPECT_EQ(adminChanges, 1);
    // A further minute brings no second scan, so the scan is not repeated on a timer.
    fakeClock.advance(60'000);
    EXPECT_EQ(neighbours.scans, 1);
}

TEST_F(DashboardStartupTest, AClosedPageOpensNoWizard)
{
    auto run = start();
    mounted = false;
    fakeClock.advance(1500);
    // The page is looked at before the gate: a run whose page has closed during the delay does not
    // even ask for it.
    EXPECT_EQ(neighbours.gates, 0);
    EXPECT_TRUE(neighbours.wizards.isEmpty());
    EXPECT_TRUE(run.isReady());

    // Closed while the tour shows.
    mounted = true;
    neighbours.tourMs = 5000;
    auto second = start();
    fakeClock.advance(1500);
    EXPECT_EQ(neighbours.gates, 1);
    mounted = false;
    // The gate opens 5000 ms after it was reached, and the page is looked at again there. Without
    // that second look the wizard would open over a closed page.
    fakeClock.advance(5000);
    EXPECT_TRUE(neighbours.wizards.isEmpty());
    EXPECT_EQ(adminChanges, 0);

    // Never offered: the next page makes the offer.
    mounted = true;
    neighbours.tourMs = 0;
    auto third = start();
    fakeClock.advance(1500);
    // Same container as the two runs before, so this also shows that a run cut short does not use
    // up the launch's offer.
    EXPECT_EQ(neighbours.wizards, QList<bool>{false});
}

TEST_F(DashboardStartupTest, ADashboardShownAgainInTheSameLaunchMakesNoSecondOffer)
{
    for (PermissionWizardResult answer : {PermissionWizardResult::blocked, PermissionWizardResult::cancelled}) {
        // The memory of an offer lives in the container, so a new one stands for a new launch. The
        // wizard list is cleared with it, while scans keeps adding up: 2 launches of 3 visits make
        // 6.
        ProviderContainer launch;
        neighbours.wizards.clear();
        neighbours.answer = answer;
        for (int visit = 0; visit < 3; ++visit) {
            auto run = runDashboardStartup(launch, [] { return true; });
            fakeClock.advance(1500);
            EXPECT_TRUE(run.isReady());
        }
        EXPECT_EQ(neighbours.wizards, QList<bool>{false}) << "deferred to the next launch";
    }
    EXPECT_EQ(neighbours.scans, 6) << "every visit still scans";
}

TEST_F(DashboardStartupTest, OnlyASkipPutsThePromptOffAndOnlyOnce)
{
    for (PermissionWizardResult answer : {PermissionWizardResult::authorized, PermissionWizardResult::cancelled,
                                          PermissionWizardResult::suppressedByGuard}) {
        // Each answer in a launch of its own: a launch offers once.
        ProviderContainer launch;
        neighbours.answer = answer;
        auto run = runDashboardStartup(launch, [] { return true; });
        fakeClock.advance(1500);
        // None of these answers may mark the prompt as dismissed; only skipped does.
        EXPECT_FALSE(launch.read(macosAdminStateProvider).promptDismissed);
    }
    EXPECT_EQ(neighbours.wizards.size(), 3);

    MacosAdminState dismissed;
    dismissed.promptDismissed = true;
    // isAdmin is set as a witness: if the run wrote a fresh state, this field would be lost and
    // the comparison at the end would fail.
    dismissed.isAdmin = true;
    container.set(macosAdminStateProvider, dismissed);
    neighbours.answer = PermissionWizardResult::skipped;
    auto run = start();
    fakeClock.advance(1500);
    // The one change is the test's own set() above. The earlier launches had their own containers,
    // and a skip on an already dismissed prompt writes nothing.
    EXPECT_EQ(adminChanges, 1);
    EXPECT_TRUE(container.read(macosAdminStateProvider) == dismissed);
}

} // namespace
} // namespace bw
