// The line failover of the running app, driven through the screens against
// the stand-in service and core: once signed in and connected, the manager
// watches the lines the core runs under the names the configuration gave
// them, and the dashboard's current line shows how it answered.
#include "road_harness.h"
#include "road_steps.h"

#include <QQuickItem>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

class FailoverRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
        // The shortest probe period the policy allows, so the first round
        // comes within the drive rather than minutes after the connect.
        ASSERT_TRUE(road.serviceControl("POST", "/failover-policy",
                                        R"({"global": {"probe_interval_sec": 30, "probe_jitter_sec": 0}})"));
    }

    Road road;
};

// What the dashboard's current line shows next to its name.
struct LineShown
{
    QString name;
    QString kind;
    QString latency;
};

LineShown lineShown(const Road &r)
{
    LineShown out;
    if (QQuickItem *name = r.item(QStringLiteral("lineName")))
        out.name = name->property("name").toString();
    if (QQuickItem *latency = r.item(QStringLiteral("latencyText")); latency && latency->isVisible()) {
        out.kind = latency->property("kind").toString();
        out.latency = latency->property("text").toString();
    }
    return out;
}

TEST_F(FailoverRoad, OnceConnectedTheCurrentLineIsWatchedAndShowsItsDelay)
{
    QStringList failures;
    LineShown shown;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures) && co_await bw::e2e::connectProxy(r, failures)) {
            const bool delayShown = co_await Road::until([&] {
                shown = lineShown(r);
                return shown.kind == u"delay";
            }, 120s);
            if (!delayShown)
                failures.append(QStringLiteral("the current line \"%1\" shows no delay (\"%2\", %3)")
                                    .arg(shown.name, shown.latency, shown.kind));
            r.snapshot(QStringLiteral("dashboard-line-delay"));
        }
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d+ ?ms")).match(shown.latency).hasMatch())
        << shown.latency.toStdString();
    // The manager found the groups to watch: the lines it was told of carry
    // the names the core runs.
    EXPECT_TRUE(log.contains(QStringLiteral(" selectedmap_focused union_count=")));
    EXPECT_FALSE(log.contains(QStringLiteral(" tick_skip_no_monitored_selection ")));
}

} // namespace
