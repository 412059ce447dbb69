// The restricted-network monitor on the fake clock: when the banner flag
// rises, and every way it comes down again.

#include "core/restricted_network_monitor.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "support/fake_clock.h"
#include "support/teardown_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;

// The scripts set the fields and the monitor reads them through the overrides. Changing a field
// notifies nobody: a script emits the matching signal itself, or leaves it out to test what the
// monitor reads on its own.
class FakeInputs final : public RestrictedNetworkInputs
{
public:
    std::optional<qint64> noCandidateAt, successAt, failureAt;
    bool critical = false;
    bool connectivity = true;
    QStringList scans;

    std::optional<qint64> lastNoCandidateAtMs() const override { return noCandidateAt; }
    std::optional<qint64> lastApiSuccessAtMs() const override { return successAt; }
    std::optional<qint64> lastApiFailureAtMs() const override { return failureAt; }
    bool hasCriticalFinding() const override { return critical; }
    bool hasConnectivity() const override { return connectivity; }
    void scan(const QString &reason) override { scans.append(reason); }
    // QObject::receivers() is protected, so the count has to be taken inside the class. It sums
    // the three signals, and 0 means that nothing is connected to them.
    int connections() const
    {
        return receivers(SIGNAL(noCandidate())) + receivers(SIGNAL(apiSuccess()))
             + receivers(SIGNAL(connectivityChanged(bool)));
    }
};

struct Env
{
    test::FakeClock &clock;
    FakeInputs &inputs;
    ProviderContainer &container;

    qint64 now() const { return clock.nowMs(); }
    // Takes a second counted from the start of the clock, not a step. After at(10), at(130)
    // advances by 130,000 - 10,000 = 120,000 ms. Times in a script must therefore not go
    // backwards.
    void at(qint64 s) { clock.advance(s * 1000 - (now() - test::FakeClock::kDefaultStartMs)); }
    // The stamp is set before the signal goes out, so a slot that reads lastNoCandidateAtMs() sees
    // this event and not the one before.
    void noCandidate()
    {
        inputs.noCandidateAt = now();
        emit inputs.noCandidate();
    }
    void apiSuccess()
    {
        inputs.successAt = now();
        emit inputs.apiSuccess();
    }
};

// One script and the state expected after it. A null line means that the monitor must not even
// have entered suspect; scans lists the reasons of the scans requested, in order.
struct Case
{
    const char *name;
    std::function<void(Env &)> script;
    bool armed;
    const char *line; // the one log line the case ends with, if any
    QStringList scans;
};

// Each script runs from second 0 and ends at second 400 or earlier.
const Case kCases[] = {
    {"two events 10 s apart, API failing: armed 120 s later",
     [](Env &e) {
         e.inputs.failureAt = e.now() - 10'000;
         e.noCandidate();
         e.at(10);
         e.noCandidate();
         // The second event at second 10 starts the 120 s wait, so confirmation is due at 130. One
         // second earlier no scan has been requested.
         e.at(129);
         EXPECT_FALSE(e.inputs.scans.size());
         e.at(130);
     },
     true, "[net-env-restricted] confirmed → banner armed", {"manual"}},
    {"events 200 s apart: the first is dropped",
     [](Env &e) {
         e.noCandidate();
         e.at(200);
         // The failure is fresh at the second event, so the gap of 200 s is what keeps the suspect
         // away.
         e.inputs.failureAt = e.now() - 10'000;
         e.noCandidate();
         e.at(400);
     },
     false, nullptr, {}},
    {"the API failure is 190 s old at confirmation",
     [](Env &e) {
         e.noCandidate();
         // At second 10 this failure is 70 s old and still allows a suspect; at 130 it is 190 s
         // old and fails the second look. In the first case it is 140 s old at confirmation and
         // passes.
         e.inputs.failureAt = e.now() - 60'000;
         e.at(10);
         e.noCandidate();
         e.at(130);
     },
     false, "[net-env-restricted] suspect cleared (preconditions_failed_at_confirm)", {}},
    {"an API success after the failure: no suspect",
     [](Env &e) {
         e.inputs.failureAt = e.now();
         e.noCandidate();
         e.at(10);
         // Places the success at second 5, after the failure at 0. No signal is emitted, so the
         // monitor has to compare the two stamps when the event comes.
         e.inputs.successAt = e.now() - 5'000;
         e.noCandidate();
         e.at(200);
     },
     false, nullptr, {}},
    {"an API success while suspect",
     [](Env &e) {
         e.inputs.failureAt = e.now();
         e.noCandidate();
         e.at(10);
         e.noCandidate();
         e.at(60);
         // The success arrives 70 s before confirmation is due. Running on to 200 shows that the
         // cancelled wait does not arm the banner later.
         e.apiSuccess();
         e.at(200);
     },
     false, "[net-env-restricted] suspect cleared (api_success)", {}},
    {"the core disconnects while armed",
     [](Env &e) {
         e.inputs.failureAt = e.now();
         e.noCandidate();
         e.at(10);
         e.noCandidate();
         e.at(130);
         // The banner went up at 130 with one scan; taking it down requests another, hence two
         // entries in scans.
         e.container.set(coreStatusProvider, CoreStatus::disconnected);
     },
     false, "[net-env-restricted] cleared (core_status_disconnected)", {"manual", "manual"}},
    {"the failover's last event is 200 s old at confirmation",
     [](Env &e) {
         e.inputs.failureAt = e.now();
         e.noCandidate();
         e.at(10);
         e.noCandidate();
         // Moves the stamp back without a signal, so the monitor can notice it only by reading the
         // input again at confirmation.
         e.inputs.noCandidateAt = e.now() - 70'000;
         e.at(130);
     },
     false, "[net-env-restricted] suspect cleared (no_candidate_stale_at_confirm)", {}},
    {"connectivity lost while suspect, and no suspect until it returns",
     [](Env &e) {
         e.inputs.failureAt = e.now();
         e.noCandidate();
         e.at(10);
         e.noCandidate();
         // The connectivity field stays true, so the monitor has to remember what the signal said.
         // Otherwise the events at 20 and 30 would make a new suspect, due at 150 and within the
         // run to 200.
         emit e.inputs.connectivityChanged(false);
         e.at(20);
         e.noCandidate();
         e.at(30);
         e.noCandidate();
         e.at(200);
     },
     false, "[net-env-restricted] suspect cleared (connectivity_lost)", {}},
    {"a critical finding keeps the suspect away",
     [](Env &e) {
         e.inputs.failureAt = e.now();
         // Everything else matches the cases that arm the banner, so the finding alone decides.
         e.inputs.critical = true;
         e.noCandidate();
         e.at(10);
         e.noCandidate();
         e.at(200);
     },
     false, nullptr, {}},
};

TEST(RestrictedNetworkMonitorTest, RaisesAndClearsTheBannerAsTheCasesSay)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        test::ScopedFakeClock clock;
        FakeInputs inputs;
        ProviderContainer container;
        container.set(coreStatusProvider, CoreStatus::connected);
        QStringList logs;
        setAppLogListSink([&](const Log &l) { logs.append(l.payload); });
        // Declared after the clock, inputs and container, so it is destroyed before them.
        RestrictedNetworkMonitor monitor(inputs);
        monitor.start(container);
        Env env{*clock, inputs, container};
        c.script(env);
        // The sink refers to logs, a local of this iteration, and the ASSERT below can return
        // early; it is therefore removed before any check.
        setAppLogListSink({});

        EXPECT_EQ(monitor.bannerArmed(), c.armed);
        EXPECT_EQ(inputs.scans, c.scans);
        const QStringList lines = logs.filter("[net-env-restricted]");
        if (c.line) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.last().endsWith(QString::fromUtf8(c.line))) << lines.join('\n').toStdString();
        } else {
            EXPECT_TRUE(lines.filter("entered suspect").isEmpty()) << lines.join('\n').toStdString();
        }
        // In the first case the banner is still up here, so this also shows that stopping takes it
        // down.
        monitor.stop();
        EXPECT_FALSE(monitor.bannerArmed());
    }
}

TEST(RestrictedNetworkMonitorTest, StoppingReleasesEverythingStartTookAndASecondStopIsHarmless)
{
    test::ScopedFakeClock clock;
    FakeInputs inputs;
    ProviderContainer container;
    container.set(coreStatusProvider, CoreStatus::connected);
    RestrictedNetworkMonitor monitor(inputs);
    // Counts the three things start() can leave behind: timers on the fake clock, listeners on the
    // core status and connections to the input signals.
    const std::vector<test::TeardownProbe> probes{
        test::pendingTimersOf(*clock), test::listenersOf(container, coreStatusProvider, QStringLiteral("core status")),
        {QStringLiteral("input connections"), [&inputs] { return inputs.connections(); }}};
    EXPECT_TRUE(test::leavesNothingBehind(probes, [&] {
        monitor.start(container);
        // Two events with the API failing arm the confirmation timer.
        Env env{*clock, inputs, container};
        inputs.failureAt = env.now() - 10'000;
        env.noCandidate();
        env.at(10);
        env.noCandidate();
        // Without a pending timer at this point the timer probe would have nothing to prove.
        EXPECT_GT(clock->pendingTimers(), 0);
        // The returned closure does the stopping. It uses the monitor alone, since env is gone
        // once the outer lambda returns.
        return [&] { monitor.stop(); };
    }));
    EXPECT_FALSE(monitor.isStarted());
    EXPECT_FALSE(monitor.isSuspect());
}

} // namespace
