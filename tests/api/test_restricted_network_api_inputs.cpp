// The restricted-network monitor fed by the client API's own outcomes and the
// failover's no-candidate passes: a failed request lets the suspicion start,
// and the next success the client records ends it.

#include "api/api_client.h"
#include "api/restricted_network_api_inputs.h"
#include "models/state/app_state_providers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(RestrictedNetworkApiInputs, TheClientsFailureStartsTheSuspicionAndItsNextSuccessEndsIt)
{
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock(installedClock(), &clock);
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    ApiClient client;
    ApiRestrictedNetworkInputs inputs(client);
    RestrictedNetworkMonitor monitor(inputs);
    ProviderContainer container;
    container.set(coreStatusProvider, CoreStatus::connected);
    monitor.start(container);

    const QString host = QStringLiteral("api.brindlewave.test");
    client.markHostSuccess(host);
    clock.advance(60'000);
    client.lastFailureAt().set(clock.nowMs());
    EXPECT_EQ(inputs.lastApiFailureAtMs(), clock.nowMs());
    EXPECT_EQ(inputs.lastApiSuccessAtMs(), clock.nowMs() - 60'000);
    // Two passes of the failover without a usable line, within one
    // millisecond: each is heard.
    std::optional<qint64> lastNoCandidate;
    inputs.followNoCandidateTimes([&lastNoCandidate] { return lastNoCandidate; });
    lastNoCandidate = clock.nowMs();
    inputs.announceNoCandidate();
    inputs.announceNoCandidate();
    EXPECT_EQ(inputs.lastNoCandidateAtMs(), clock.nowMs());
    ASSERT_TRUE(monitor.isSuspect()) << "a failing API with an older success is the suspicion's premise";

    client.markHostSuccess(host);
    EXPECT_FALSE(monitor.isSuspect()) << "the client's success clears it at once";
    monitor.stop();
}

} // namespace
