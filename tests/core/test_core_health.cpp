// The health verdict over recent core calls, the bind retry and the
// adaptive JSON decode.

#include "core/core_invoke_health.h"
#include "core/decode_json_adaptive.h"
#include "platform/retry_with_jitter.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(CoreInvokeHealth, DegradesOnThreeOfTheNewestFiveAndRecovers)
{
    CoreInvokeHealth health;
    QSignalSpy changes(&health, &CoreInvokeHealth::degradedChanged);
    struct Step
    {
        bool ok;
        bool degraded;
    };
    // ok, fail, fail, fail degrades; two further successes keep three
    // failures among the newest five; the third clears it.
    const Step steps[] = {{true, false}, {false, false}, {false, false}, {false, true},
                          {true, true},  {true, true},   {true, false}};
    for (const Step &s : steps) {
        s.ok ? health.recordInvokeSuccess("getProxies") : health.recordInvokeFailure("getProxies");
        EXPECT_EQ(health.isInvokeHealthDegraded(), s.degraded);
    }
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

TEST(CoreInvokeHealth, KeepsTheNewestTwenty)
{
    CoreInvokeHealth health;
    for (int i = 0; i < 21; ++i)
        health.recordInvokeSuccess(QString::number(i));
    ASSERT_EQ(health.outcomes().size(), 20);
    EXPECT_EQ(health.outcomes().front().actionName, "1");
    EXPECT_EQ(health.outcomes().back().actionName, "20");
}

TEST(RetryWithJitter, GrowsTheDelayWithinTheJitterAndGivesUp)
{
    test::ScopedFakeClock clock;
    QList<qint64> attemptsAt;
    std::function<QCoro::Task<int>()> action = [&]() -> QCoro::Task<int> {
        attemptsAt.append(clock->monotonicMs());
        co_return int(attemptsAt.size());
    };
    auto run = [&](std::function<bool(const int &)> retryIf) -> QCoro::Task<QString> {
        try {
            co_return QString::number(co_await retryWithJitter<int>(action, retryIf, 250, 2.0, 100));
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, run([](const int &) { return true; })), "retry error");
    ASSERT_EQ(attemptsAt.size(), 3);
    const qint64 first = attemptsAt[1] - attemptsAt[0];
    const qint64 second = attemptsAt[2] - attemptsAt[1];
    EXPECT_GE(first, 250);
    EXPECT_LE(first, 350);
    EXPECT_GE(second, 500);
    EXPECT_LE(second, 600);

    attemptsAt.clear();
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, run([](const int &n) { return n < 2; })), "2");
}

TEST(DecodeJsonAdaptive, DecodesSmallAndLargeTextsAndReportsBrokenOnes)
{
    EXPECT_FALSE(decodesInBackground(QString(kBackgroundDecodeThreshold - 1, 'x')));
    EXPECT_TRUE(decodesInBackground(QString(kBackgroundDecodeThreshold, 'x')));

    const QString large = QStringLiteral("\"") + QString(60000, 'a') + QStringLiteral("\"");
    const auto nested = [](int depth) { return QString(depth, '[') + QString(depth, ']'); };
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
    };
    const Row rows[] = {
        {"small", R"({"a":[1,2.5]})", true},
        {"large, on the worker", large, true},
        {"broken small", "{", false},
        {"broken large", large + "x", false},
        // Deeper nesting would crash the copy of the reply's data.
        {"nested to the limit", nested(kMaxJsonDepth), true},
        {"nested beyond the limit", nested(kMaxJsonDepth + 1), false},
        {"nested 100000 levels, on the worker", nested(100000), false},
        {"brackets inside a text do not count", "[\"" + QString(600, '[') + "\\\"\"]", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto decoded = test::runTask(decodeJsonAdaptive(row.text));
        EXPECT_EQ(decoded.hasValue(), row.ok);
        if (decoded.hasValue())
            EXPECT_EQ(decoded.value(), Json::parse(row.text.toStdString()));
        else
            EXPECT_FALSE(decoded.error().isEmpty());
    }
}

} // namespace
