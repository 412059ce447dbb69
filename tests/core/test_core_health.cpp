// The health verdict over recent core calls, the bind retry and the
// adaptive JSON decode.

#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/decode_json_adaptive.h"
#include "platform/retry_with_jitter.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace bw;

// Holds each helper to a measure from outside: the health verdict to a scripted run of outcomes,
// the retry to times read from a fake clock, and the JSON decode to nlohmann's own parser, whose
// values and error texts are the expected answers. The tests share no state and build their own
// objects. Coroutines are driven to their end by a run helper, which takes the fake clock where
// delays are involved. The last test covers the step after parsing, from a decoded line to an
// action result.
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
    // Seven records but two signals: the signal marks a change of the verdict, not a new outcome.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

TEST(CoreInvokeHealth, KeepsTheNewestTwenty)
{
    CoreInvokeHealth health;
    // The names run from "0" to "20", so the one record too many pushes out "0" and leaves "1" at
    // the front.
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
    // A coroutine lambda reaches its captures through the closure object, so the closure has to
    // outlive its tasks. Here it does, being a named local. The result is the number of the
    // attempt.
    std::function<QCoro::Task<int>()> action = [&]() -> QCoro::Task<int> {
        attemptsAt.append(clock->monotonicMs());
        co_return int(attemptsAt.size());
    };
    auto run = [&](std::function<bool(const int &)> retryIf) -> QCoro::Task<QString> {
        try {
            // The waits start at 250 ms and double, with up to 100 ms added to each. The jitter is
            // not doubled along with the delay, or the second wait could reach 700 ms instead of
            // 600. No attempt limit is passed; the helper stops by itself after three.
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

    // The action returns the size of this list, so without clearing it the next run would start at
    // 4 and not at 1.
    attemptsAt.clear();
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, run([](const int &n) { return n < 2; })), "2");
}

TEST(DecodeJsonAdaptive, DecodesSmallAndLargeTextsAndReportsBrokenOnes)
{
    // The threshold itself already belongs to the background side.
    EXPECT_FALSE(decodesInBackground(QString(kBackgroundDecodeThreshold - 1, 'x')));
    EXPECT_TRUE(decodesInBackground(QString(kBackgroundDecodeThreshold, 'x')));

    const QString large = QStringLiteral("\"") + QString(60000, 'a') + QStringLiteral("\"");
    // For a depth of 3 this gives "[[[]]]".
    const auto nested = [](int depth) { return QString(depth, '[') + QString(depth, ']'); };
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
    };
    // In the last row the 600 brackets stand inside a text that also holds an escaped quote. A
    // depth count has to skip texts and honour the escape, and then finds a depth of 1.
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

// The decode builds its tree from RapidJSON's events and leaves to
// nlohmann's parser whatever that one might answer otherwise; every answer,
// values and number kinds and failures, must be the parser's.
TEST(DecodeJsonAdaptive, AnswersAsTheGenericParser)
{
    std::string large = "{";
    for (int i = 0; i < 300; ++i)
        large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Goes on from the comma the loop left. k5 turns from a number into a text, k299 from an
    // integer into a float, and k0 into an object that repeats a key of its own.
    large += R"("k5":"again","k299":1.50,"k0":{"b":1,"a":2,"b":3}})";
    // The integers sit at the edges of their types: 18446744073709551615 still fits 64 unsigned
    // bits, while 18446744073709551616 has to become a float. The text with a NUL inside is built
    // with its length, since a plain literal would stop there.
    const std::string texts[] = {
        "{}", "[]", "0", "-0", "-0.0", "1.5", "1e2", "0.1", "3.141592653589793238462643383279",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "123456789012345678901234567890", "1e-400", "1e400", "[1e5, 2E-3, -12.0e+3]", "true", "null",
        // Zeros that RapidJSON's own conversion reads as tiny numbers.
        "0.000000000000000000000000", "-0.00000000000000000000000000000000000000", "[0e-30, -0E-400, 0.0e-23]",
        "4.9e-324", "2e-324", "1.7976931348623157e308", "1.7976931348623159e308",
        R"("a\u00e9\ud83d\ude00")", R"("\/\b\f\n\r\t\"\\")",
        // Lone surrogates: RapidJSON lets a low one through, the parser none.
        R"("\udc00")", R"("\ud800")", R"({"\udc00":1})",
        // A repeated key keeps its first place and takes the last value.
        R"({"b":1,"a":2,"b":3})", large, R"([1,2,[3,{"x":null}]])",
        R"({"a":1} x)", "", " ", "[1,]", R"({"a" 1})", "\"tab\there\"", "nul", std::string("{}\0{}", 5),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        const Expected<Json, QString> decoded = decodeJson(text);
        Json expected;
        // The handler takes the base exception type because a number too large, such as 1e400, is
        // thrown as an out-of-range error and not as a parse error.
        try {
            expected = Json::parse(text);
        } catch (const Json::exception &e) {
            ASSERT_FALSE(decoded.hasValue());
            EXPECT_EQ(decoded.error(), QString::fromUtf8(e.what()));
            continue;
        }
        ASSERT_TRUE(decoded.hasValue()) << decoded.error().toStdString();
        EXPECT_EQ(decoded->dump(), expected.dump());
        // The dump alone cannot tell a signed from an unsigned integer, as both print the same
        // digits.
        EXPECT_EQ(decoded->type(), expected.type());
        if (decoded->is_array())
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ((*decoded)[i].type(), expected[i].type()) << i;
    }
}

TEST(DecodeJsonAdaptive, ALineGivesItsEnvelopeAndData)
{
    const Json data = Json::parse(R"({"proxies":{"a":{"type":"Direct"}},"all":["a"]})");
    Json line = Json::parse(R"({"method":"getProxies","id":"getProxies#1"})");
    line["data"] = data;
    const auto withData = actionResultOf(line);
    ASSERT_TRUE(withData.hasValue()) << withData.error().toStdString();
    EXPECT_EQ(withData.value(), fromJson<ActionResult>(line).value());
    EXPECT_EQ(withData->data, data);

    // Data that is absent reads as null and is not an error.
    line.erase("data");
    const auto without = actionResultOf(line);
    ASSERT_TRUE(without.hasValue());
    EXPECT_TRUE(without->data.is_null());

    EXPECT_EQ(actionResultOf(Json::array()).error(), QStringLiteral("not a JSON object"));
    // There is no method here, and the error text must be the one the generic conversion gives.
    const Json wrong = Json::parse(R"({"id":"x","data":[1]})");
    EXPECT_EQ(actionResultOf(wrong).error(), fromJson<ActionResult>(wrong).error().text());
}

} // namespace
