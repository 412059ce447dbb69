// The recorder's inputs as the app has them: the run state of the root
// container, the auth service's signed-in user, the stats sampler's shared
// fetch, the sampling interval setting, and the start after a sign-in.

#include "account/auth_service.h"
#include "core/core_stats_sampler.h"
#include "models/records/app_exception.h"
#include "models/state/app_state_providers.h"
#include "recorder_fixture.h"
#include "shell/app_shell_host.h"

#include <stdexcept>

namespace {

using namespace bw;

UserInfo userWithId(qint64 id)
{
    UserInfo user;
    user.id = id;
    return user;
}

class RecorderInputsTest : public RecorderFixture
{
protected:
    AuthService auth;
    ScopedOverride<AuthService *> useAuth{installedAuthService(), &auth};
    // The app's own operations, in contrast to the replaceable ones in the fixture's recorder.
    // They are built before a test installs a container or sampler, so they have to look those up
    // at each call.
    const TrafficRecorderOps ops = TrafficRecorderOps::system();
};

TEST_F(RecorderInputsTest, TheProxyRunsWhileTheRootContainersRunStateSaysSo)
{
    EXPECT_FALSE(ops.readIsStart()) << "no root container: nothing runs";
    ProviderContainer container;
    const ScopedOverride useContainer(installedRootContainer(), &container);
    EXPECT_FALSE(ops.readIsStart());
    // The value itself does not matter, just its presence: any run time means running, and an
    // empty optional means stopped.
    container.set(runTimeProvider, std::optional<qint64>(3));
    EXPECT_TRUE(ops.readIsStart());
    container.set(runTimeProvider, std::optional<qint64>());
    EXPECT_FALSE(ops.readIsStart());
}

TEST_F(RecorderInputsTest, TheSignedInAccountIsTheAuthServicesCurrentUser)
{
    EXPECT_EQ(ops.signedInUserId(), std::nullopt);
    auth.setCurrentUser(userWithId(7));
    EXPECT_EQ(ops.signedInUserId(), 7);
    auth.setCurrentUser(userWithId(0));
    EXPECT_EQ(ops.signedInUserId(), std::nullopt) << "a user without an id is nobody";
    auth.setCurrentUser(std::nullopt);
    EXPECT_EQ(ops.signedInUserId(), std::nullopt);
}

TEST_F(RecorderInputsTest, ATickJoinsTheFetchTheStatsSamplerHasInFlight)
{
    int coreCalls = 0;
    OneShot<ConnectionsSnapshot> coreAnswer;
    CoreStatsSampler sampler([&]() -> QCoro::Task<ConnectionsSnapshot> {
        ++coreCalls;
        // The core's answer hangs on this one-shot until the test completes it, which keeps the
        // first fetch in flight while the tick joins.
        co_return co_await coreAnswer;
    });
    const ScopedOverride useSampler(installedCoreStatsSampler(), &sampler);
    // The connections page holds the sampler: its own fetch is in flight.
    sampler.acquireSamplerHold();
    ASSERT_EQ(coreCalls, 1);

    std::optional<ConnectionsSnapshot> seen;
    // The lambda needs a name: the suspended coroutine reads its captures through the lambda
    // object, so a temporary one would be gone by the time it resumes.
    auto tick = [&]() -> QCoro::Task<> { seen = co_await ops.fetchConnections(); };
    // The task starts running at once and is suspended when this line returns, so the call count
    // below already includes whatever the tick asked for.
    QCoro::Task<> ticking = tick();
    EXPECT_EQ(coreCalls, 1) << "the recorder asks the core no second time";
    ConnectionsSnapshot answer;
    answer.ok = true;
    answer.connections.append(TrackerInfo{});
    answer.connections.first().id = QStringLiteral("c1");
    coreAnswer.complete(answer);
    ASSERT_TRUE(bw::test::waitUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, answer);
    sampler.releaseSamplerHold();
}

TEST_F(RecorderInputsTest, AFailedSharedFetchReachesTheTickAsItsError)
{
    CoreStatsSampler sampler([]() -> QCoro::Task<ConnectionsSnapshot> {
        throw std::runtime_error("the core went away");
        // Not reached, but the co_return makes the lambda a coroutine. Without it the exception
        // would leave the call directly instead of travelling inside the task.
        co_return ConnectionsSnapshot{};
    });
    const ScopedOverride useSampler(installedCoreStatsSampler(), &sampler);
    const auto failure = bw::test::runTask(bw::test::caughtFailureOf(ops.fetchConnections())).error;
    ASSERT_TRUE(failure);
    EXPECT_EQ(exceptionText(failure), QStringLiteral("the core went away"));
}

TEST_F(RecorderInputsTest, TheSamplingIntervalSettingAndItsShareOfJitter)
{
    struct Case
    {
        const char *setting;
        qint64 interval;
    };
    // 1000 is accepted and 999 is not. A value that is too small or no number falls back to the
    // default minute; it is not raised to the nearest allowed one.
    const Case cases[] = {{nullptr, 60'000}, {"1000", 1'000}, {"90000", 90'000},
                          {"999", 60'000},   {"0", 60'000},    {"soon", 60'000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            qputenv(kSampleIntervalEnvironmentVariable, c.setting);
        else
            qunsetenv(kSampleIntervalEnvironmentVariable);
        // Built anew for each case, because the variable is read when the operations are made.
        EXPECT_EQ(TrafficRecorderOps::system().sampleIntervalMs, c.interval);
    }
    // The environment belongs to the whole process, so a value left here would change the interval
    // in later tests.
    qunsetenv(kSampleIntervalEnvironmentVariable);

    // The jitter keeps its twelfth of the interval: ±5 s of a minute.
    recorder.ops.sampleIntervalMs = 1'200;
    // A twelfth of 1'200 is 100, and the random value from 0 to 1 is spread over -100 to +100: 0
    // gives 1'100, 0.5 gives 1'200. 0.999999 gives about 1'299.9998, so 1'300 also shows that the
    // result is rounded, not cut off.
    for (const auto &[r, delay] : {std::pair{0.0, 1'100}, std::pair{0.5, 1'200}, std::pair{0.999999, 1'300}}) {
        recorder.ops.random = [r = r] { return r; };
        EXPECT_EQ(recorder.nextSampleDelay(), delay) << r;
    }
}

TEST_F(RecorderInputsTest, TheStartAfterASignInRecordsForTheSignedInUserOnly)
{
    const ScopedOverride useRecorder(installedTrafficSampleRecorder(), &recorder);
    auth.setCurrentUser(userWithId(7));

    // The argument is the user the sign-in was for, while the auth service now names 7. The
    // mismatch must end the start before the recorder is touched.
    bw::test::runTask(startTrafficSamplingAfterSignIn(8));
    EXPECT_FALSE(recorder.running) << "a continuation for another user revives nothing";
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "[APP] [traffic-sample] start skipped: auth session changed during pref read (stale continuation must not "
        "revive old-account recorder)")))
        << logs.join(u'\n').toStdString();

    bw::test::runTask(startTrafficSamplingAfterSignIn(7));
    EXPECT_TRUE(recorder.running);
    EXPECT_EQ(recorder.accountId, 7);
    EXPECT_TRUE(recorder.recordingEnabled);
}

} // namespace
