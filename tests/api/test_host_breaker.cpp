// Host penalties and the working domain's breaker, on a fake clock.

#include "api/api_client.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;

// The test host names. SetUp makes kA the working domain; kB is the other host, whose late
// outcomes must not touch the breaker.
const QString kA = QStringLiteral("a.brindlewave.test");
const QString kB = QStringLiteral("b.brindlewave.test");

class HostBreakerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_useClock.emplace(installedClock(), &fakeClock);
        m_usePreferences.emplace(installedPreferences(), &prefs);
        // The sink captures this fixture, so TearDown clears it first. It would otherwise outlive
        // the list it appends to.
        setAppLogListSink([this](const Log &l) { logs.append(l); });
        client.setWorkingDomain(kA);
    }
    void TearDown() override
    {
        // The sink goes first and then the overrides in the reverse of their order in SetUp, so
        // each one restores what it found.
        setAppLogListSink({});
        m_usePreferences.reset();
        m_useClock.reset();
    }

    QStringList warnings(const QString &text) const
    {
        QStringList found;
        for (const Log &l : logs)
            if (l.logLevel == LogLevel::warning && l.payload.contains(text))
                found << l.payload.mid(l.payload.indexOf(QStringLiteral("[ApiClient]")));
        return found;
    }

    FakeClock fakeClock;
    std::optional<ScopedOverride<Clock *>> m_useClock;
    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    QList<Log> logs;
    ApiClient client;
};

TEST_F(HostBreakerTest, TheBreakerOpensOnTheThirdFailureOrAtOnceWhenTheFailureCannotBeReplayed)
{
    struct Case
    {
        const char *name;
        QList<bool> failures; // nonReplayable, one per failure
        bool keeps;
        QString line;
    };
    // Two replayable failures leave the breaker closed and the third opens it. One non-replayable
    // failure opens it alone, and its line carries the extra reason in brackets.
    const QList<Case> cases = {
        {"two failed reads", {false, false}, true, {}},
        {"three failed reads", {false, false, false},
         false,
         QStringLiteral("[ApiClient] Working domain breaker opened for \"a.brindlewave.test\" after 3 failure(s); "
                        "next request will rediscover safely.")},
        {"one failed write", {true},
         false,
         QStringLiteral("[ApiClient] Working domain breaker opened for \"a.brindlewave.test\" after 1 failure(s) "
                        "(non-replayable/confirmed unusable); next request will rediscover safely.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // The case before may have opened the breaker and dropped the domain, so each case puts kA
        // back.
        client.useWorkingDomain(kA);
        // The host's failure count runs on through the cases: it stands at 0, 2 and 5 before them.
        // Only the difference belongs to the case.
        const int before = client.failureCount(kA);
        for (bool nonReplayable : c.failures)
            client.markHostFailure(kA, nonReplayable);
        EXPECT_EQ(client.workingDomain().has_value(), c.keeps);
        EXPECT_EQ(client.failureCount(kA) - before, c.failures.size());
        // The penalty is separate from the breaker: even two failures that leave the domain in
        // place start the host's cool-down.
        EXPECT_TRUE(client.isCooling(kA));
        if (c.keeps)
            EXPECT_EQ(client.breakerFailures(), c.failures.size());
        else
            EXPECT_EQ(warnings(QStringLiteral("breaker opened")), QStringList{c.line});
    }
}

TEST_F(HostBreakerTest, LateOutcomesOfAnotherHostLeaveTheBreakerAlone)
{
    client.markHostFailure(kA, false);
    // A non-replayable failure would open the breaker at once if it counted. Coming from kB it
    // only raises kB's own failure count, and kA stays at 1.
    client.markHostFailure(kB, true);
    EXPECT_EQ(client.workingDomain(), kA);
    EXPECT_EQ(client.breakerFailures(), 1);
    EXPECT_EQ(client.failureCount(kB), 1);
    EXPECT_EQ(warnings(QStringLiteral("late failure")),
              QStringList{QStringLiteral("[ApiClient] late failure from \"b.brindlewave.test\" penalized without "
                                         "touching current-domain breaker (current=\"a.brindlewave.test\")")});

    client.markHostSuccess(kB);
    EXPECT_EQ(client.breakerFailures(), 1);
    // A late success still counts as a sign of life: it sets the last success time, which equals
    // the fake clock exactly, while kA's failure stays counted.
    EXPECT_EQ(client.lastSuccessAt().value(), fakeClock.nowMs());
    // With no working domain each outcome is that of another host, and the message then says null
    // without quotes.
    client.setWorkingDomain(std::nullopt);
    client.markHostSuccess(kB);
    EXPECT_EQ(warnings(QStringLiteral("late success")).last(),
              QStringLiteral("[ApiClient] late success from \"b.brindlewave.test\" ignored for current-domain breaker "
                             "(current=null)"));
}

TEST_F(HostBreakerTest, ASuccessResetsTheCountButNotTheCoolDown)
{
    client.markHostFailure(kA, false);
    client.markHostFailure(kA, false);
    fakeClock.advance(1000);
    // Without this reset the next failure would be the third in a row and would open the breaker;
    // with it the count goes from 0 to 1.
    client.markHostSuccess(kA);
    EXPECT_EQ(client.breakerFailures(), 0);
    client.markHostFailure(kA, false);
    EXPECT_EQ(client.workingDomain(), kA);
    EXPECT_EQ(client.breakerFailures(), 1);

    // The last penalty, one second after the first, sets the end of the cool-down.
    fakeClock.advance(kHostCooldownMs - 1);
    // The last penalty fell at 1000 ms, so the cool-down ends at 1000 + kHostCooldownMs. This is
    // one millisecond before that end, and the next step lands on it.
    EXPECT_TRUE(client.isCooling(kA));
    fakeClock.advance(1);
    EXPECT_FALSE(client.isCooling(kA));
    // All three failures are still counted, though a success came between them and the cool-down
    // has run out.
    EXPECT_EQ(client.failureCount(kA), 3);

    // Adopting ends the cool-down; the count stays, so a probe that started
    // before a penalty still notices it.
    client.markHostFailure(kA, false);
    EXPECT_TRUE(client.isCooling(kA));
    client.adoptWorkingDomain(kA);
    EXPECT_FALSE(client.isCooling(kA));
    EXPECT_EQ(client.failureCount(kA), 4);
}

} // namespace
