// The first run of a new account on virtual time: whatever the load does, the
// screen reports once, not before the progress has run its 45 s, and gives a
// late load 7 s more; a closed screen reports nothing. Then the welcome page's
// count-down, which enters home once, and the masked e-mail it greets with.

#include "platform/one_shot.h"
#include "shell/first_run_preparation.h"
#include "shell/welcome_countdown.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Runs the first-run screen, the welcome count-down and the e-mail mask against a fake clock, so
// that reports can be checked to the millisecond. In the screen tests the fixture starts the
// screen, a test completes the load by hand, and the callbacks note when, with what and how often
// the screen reported. Times are counted from the start of the screen. The clock has to be
// installed before the screen starts and stay installed until it is closed.
struct Reported
{
    // Stays at -1 until something is reported, since 0 would be a possible time.
    qint64 atMs = -1;
    // Empty both before a report and after a success; count and atMs tell the two apart.
    std::optional<QString> failure;
    int count = 0;
};

// A load that answers when the test says so.
struct ControlledLoad
{
    OneShot<std::optional<QString>> answer;
    bool throws = false;
    FirstRunPreparation::Loader loader()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            // Awaits a copy that shares its completion with answer, so completing the member
            // resumes this task.
            OneShot<std::optional<QString>> waiting = answer;
            std::optional<QString> value = co_await waiting;
            // Checked only after the answer, so the error arises at the time the test chose, not
            // when the load begins.
            if (throws)
                throw std::runtime_error("disk full");
            co_return value;
        };
    }
};

class FirstRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useClock.emplace(installedClock(), &clock);
        screen.setLoader(load.loader());
        screen.setOutcome(
            [this] { note(std::nullopt); }, [this](const QString &text) { note(text); });
        start = clock.monotonicMs();
        screen.start();
    }
    void TearDown() override
    {
        // Closing first keeps the late completion below from being reported. A load still waiting
        // is then released so its task can end, and the answered flag prevents a second
        // completion.
        screen.close();
        if (!answered)
            load.answer.complete(std::nullopt);
        useClock.reset();
    }
    void note(std::optional<QString> failure)
    {
        reported.atMs = clock.monotonicMs() - start;
        reported.failure = std::move(failure);
        ++reported.count;
    }
    // atMs counts from the start of the screen, not from now: after 10000 ms have passed,
    // answerAt(46000) advances by 36000.
    void answerAt(qint64 atMs, std::optional<QString> value)
    {
        clock.advance(atMs - (clock.monotonicMs() - start));
        answered = true;
        load.answer.complete(std::move(value));
        // The outcome of this wait is not checked, so a closed screen that never gets a result
        // does not fail here.
        test::waitUntil([&] { return screen.result().has_value(); }, 1000);
    }

    test::FakeClock clock;
    std::optional<ScopedOverride<Clock *>> useClock;
    ControlledLoad load;
    FirstRunPreparation screen;
    Reported reported;
    qint64 start = 0;
    bool answered = false;
};

TEST_F(FirstRunTest, AnEarlyFailureIsReportedWhenTheProgressEnds)
{
    answerAt(3000, QStringLiteral("订阅获取失败"));
    // 3000 + 41000 leaves the clock at 44 s, one second before the progress ends.
    clock.advance(41000);
    EXPECT_EQ(reported.count, 0);
    clock.advance(1000);
    EXPECT_EQ(reported.atMs, 45000);
    EXPECT_EQ(reported.failure, QStringLiteral("订阅获取失败"));
    clock.advance(20000);
    EXPECT_EQ(reported.count, 1);
}

TEST_F(FirstRunTest, AnEarlySuccessWaitsForTheWholeProgress)
{
    answerAt(10000, QString());
    clock.advance(34999);
    EXPECT_EQ(reported.count, 0);
    clock.advance(1);
    EXPECT_EQ(reported.atMs, 45000);
    EXPECT_EQ(reported.failure, std::nullopt);
}

TEST_F(FirstRunTest, NoAnswerIsReportedAsASlowNetworkAfterTheGraceTime)
{
    // One millisecond short of 45 s of progress plus 7 s of grace.
    clock.advance(51999);
    EXPECT_EQ(reported.count, 0);
    clock.advance(1);
    EXPECT_EQ(reported.atMs, 52000);
    EXPECT_EQ(reported.failure, QStringLiteral("网络较慢，请稍后重试"));
    clock.advance(20000);
    EXPECT_EQ(reported.count, 1) << "the safety timer and the grace timer report once between them";
}

TEST_F(FirstRunTest, ASuccessInsideTheGraceTimeIsReportedAtOnce)
{
    answerAt(50000, QString());
    EXPECT_EQ(reported.atMs, 50000);
    EXPECT_EQ(reported.failure, std::nullopt);
    // Moves on to 60 s, past the 52 s at which the grace timer would have reported a second time.
    clock.advance(10000);
    EXPECT_EQ(reported.count, 1);
}

TEST_F(FirstRunTest, AThrowingLoadIsReportedWithItsError)
{
    load.throws = true;
    // The value passed here is dropped, because the loader throws once it is resumed.
    answerAt(1000, std::nullopt);
    clock.advance(44000);
    EXPECT_EQ(reported.failure, QStringLiteral("加载配置失败: disk full"));
}

TEST_F(FirstRunTest, AClosedScreenReportsNothing)
{
    clock.advance(10000);
    screen.close();
    // The answer falls inside the grace time, when an open screen would report at once. The
    // further 20 s carry the clock to 66 s, past both timers.
    answerAt(46000, QString());
    clock.advance(20000);
    EXPECT_EQ(reported.count, 0);
}

TEST(FirstInitSteps, FollowTheProgress)
{
    using S = FirstInitStepState;
    struct Case
    {
        double progress;
        QList<S> states;
        int percent;
    };
    // The last step never becomes done: at 1.0 it is still active while the percentage reads 100.
    const Case cases[] = {
        {0.0, {S::active, S::pending, S::pending, S::pending, S::pending}, 0},
        {0.15, {S::active, S::pending, S::pending, S::pending, S::pending}, 15},
        {0.38, {S::done, S::done, S::active, S::pending, S::pending}, 38},
        {0.6, {S::done, S::done, S::done, S::active, S::pending}, 60},
        {0.89, {S::done, S::done, S::done, S::done, S::active}, 89},
        {1.0, {S::done, S::done, S::done, S::done, S::active}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(firstInitStepStates(c.progress), c.states);
        EXPECT_EQ(firstInitPercent(c.progress), c.percent);
    }
    EXPECT_EQ(firstInitSteps().at(1).label, QStringLiteral("正在获取安全加密线路"));
}

TEST(WelcomeCountdown, CountsDownAndEntersOnce)
{
    test::FakeClock clock;
    const ScopedOverride useClock(installedClock(), &clock);
    for (const bool pressAt3s : {false, true}) {
        SCOPED_TRACE(pressAt3s);
        WelcomeCountdown page;
        int entered = 0;
        page.setOnEnter([&] { ++entered; });
        page.start();
        QStringList labels{page.primaryLabel()};
        // Three seconds add three labels to the first, so the list runs from 5s down to 2s.
        for (int s = 1; s <= 3; ++s) {
            clock.advance(1000);
            labels.append(page.primaryLabel());
        }
        if (pressAt3s) {
            page.enterHomeFromWelcome();
            EXPECT_EQ(entered, 1);
            EXPECT_EQ(page.primaryLabel(), QStringLiteral("正在进入…"));
            // Leaving by the other button after entry must not enter again; the count below stays
            // at 1.
            page.learnAboutPlans();
        }
        // Covers the 2 s left when nothing was pressed, and would expose a count-down still
        // running after the press.
        clock.advance(10000);
        EXPECT_EQ(entered, 1);
        EXPECT_TRUE(page.entered());
        EXPECT_EQ(labels.first(), QStringLiteral("立即开始使用（5s）"));
        EXPECT_EQ(labels.last(), QStringLiteral("立即开始使用（2s）"));
    }
}

TEST(WelcomeCountdown, EntersByItselfAtFiveSeconds)
{
    test::FakeClock clock;
    const ScopedOverride useClock(installedClock(), &clock);
    WelcomeCountdown page;
    int entered = 0;
    page.setOnEnter([&] { ++entered; });
    page.start();
    clock.advance(4999);
    EXPECT_EQ(entered, 0);
    // The seconds are rounded up: with 1 ms to go, one second is still shown.
    EXPECT_EQ(page.secondsLeft(), 1);
    clock.advance(1);
    EXPECT_EQ(entered, 1);
}

TEST(MaskAccountEmail, StarsTheInnerLocalCharacters)
{
    // Each inner character becomes one star, so abcde gives three. Local parts of one or two
    // characters have nothing inside and stay as they are, as does text without an @. The first @
    // ends the local part: user@a@b masks only user.
    const std::pair<const char *, const char *> cases[] = {
        {"abcde@mail.test", "a***e@mail.test"},
        {"abcdefgh@x.y", "a******h@x.y"},
        {"abc@x", "a*c@x"},
        {"ab@mail.test", "ab@mail.test"},
        {"a@mail.test", "a@mail.test"},
        {"@mail.test", "@mail.test"},
        {"nobody", "nobody"},
        {"", ""},
        {"user@a@b", "u**r@a@b"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(maskAccountEmail(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace
} // namespace bw
