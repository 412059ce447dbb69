// The line failover of the running app, driven through the screens against
// the stand-in service and core: once signed in and connected, the manager
// watches the lines the core runs under the names the configuration gave
// them, and the dashboard's current line shows how it answered; a dead line's
// group runs on its fallback, which the screens show, until the line answers
// again; when the line and its fallbacks stop answering, the user is offered
// a live line of the group, and support's page shows the manager at work.
#include "road_harness.h"
#include "road_steps.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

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

// The core's test of a line answers as these knobs say (docs/standins.md).
void setCoreKnobs(const QString &file, const QByteArray &lines)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(lines);
}

// The core's tests answered as a knobs file of the road says (none yet), and
// the first Hong Kong line falling back to the second alone; the file's
// path, empty when the service took no policy.
QString knobsWithOneFallback(Road &road)
{
    const QString knobs = road.file(QStringLiteral("core-knobs"));
    setCoreKnobs(knobs, QByteArray());
    qputenv("BRINDLEWAVE_CORE_CONTROL", QFile::encodeName(knobs));
    const bool policy = road.serviceControl(
        "POST", "/failover-policy",
        R"({"by_line_id": {"1001": {"fallback_candidates": [{"line_id": 1002, "priority": 0}]}}})");
    return policy ? knobs : QString();
}

void collect(QQuickItem *from, QList<QQuickItem *> &out)
{
    out.append(from);
    for (QQuickItem *child : from->childItems())
        collect(child, out);
}

// A visible item of the window shows exactly this text.
bool showsText(const Road &r, const QString &text)
{
    QList<QQuickItem *> all;
    collect(r.window()->contentItem(), all);
    return std::any_of(all.cbegin(), all.cend(), [&](QQuickItem *i) {
        return i->isVisible() && i->property("text").toString() == text;
    });
}

// The proxies page, the self-choosing group's tab, and its delay test run to
// its end: every line it holds is measured at the group's own (local) address.
QCoro::Task<bool> measureTheLines(Road &r, QStringList &failures)
{
    const QString group = QStringLiteral("♻️ 自动选择");
    if (!co_await bw::e2e::openGroupTab(r, group)) {
        failures.append(QStringLiteral("the self-choosing group's tab could not be opened"));
        co_return false;
    }
    // Its page has slid wholly into place; the page's delay test button is
    // pressed once it shows, again if a press was taken by the tab's slide,
    // until the test runs.
    const auto busy = [&r] { return r.settled(QStringLiteral("delayTestBusy")); };
    const auto idle = [&r] { return r.settled(QStringLiteral("delayTestIdle")); };
    bool pressed = false;
    for (int attempt = 0; attempt < 5 && !pressed; ++attempt) {
        const bool ready = co_await Road::until([&] {
            QQuickItem *pages = r.item(QStringLiteral("groupTabPages"));
            QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group);
            return pages && page && qFuzzyIsNull(page->mapToItem(pages, QPointF(0, 0)).x()) && idle();
        }, 10s);
        // The idle button shrinks away for 400 ms once pressed, so a press
        // that took is seen even when the batch ends at once.
        pressed = ready && r.click(QStringLiteral("delayTestIdle")) &&
                  co_await Road::until([&] { return busy() || !idle(); }, 3s);
    }
    if (!pressed) {
        failures.append(QStringLiteral("the delay test could not be pressed"));
        co_return false;
    }
    if (!co_await Road::until([&] { return !busy() && r.settled(QStringLiteral("delayTestIdle")); }, 60s)) {
        failures.append(QStringLiteral("the delay test never ended"));
        co_return false;
    }
    co_return true;
}

// The card of a proxy on a group's tab page (the same line has a card on
// other groups' pages too).
QQuickItem *cardOnPage(const Road &r, const QString &group, const QString &proxy)
{
    QList<QQuickItem *> all;
    if (QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group))
        collect(page, all);
    for (QQuickItem *i : all)
        if (i->objectName() == QStringLiteral("proxyCard_") + proxy && i->isVisible())
            return i;
    return nullptr;
}

// Opens the group's tab, and once its page has slid wholly into place, taps
// the proxy's card until the card shows as the group's choice.
QCoro::Task<bool> chooseOnTab(Road &r, const QString &group, const QString &proxy)
{
    if (!co_await bw::e2e::openGroupTab(r, group))
        co_return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const bool placed = co_await Road::until([&] {
            QQuickItem *pages = r.item(QStringLiteral("groupTabPages"));
            QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group);
            return pages && page && qFuzzyIsNull(page->mapToItem(pages, QPointF(0, 0)).x()) &&
                   cardOnPage(r, group, proxy) != nullptr;
        }, 10s);
        if (placed && co_await r.nextFrame(5s) && r.clickItem(cardOnPage(r, group, proxy)) &&
            co_await Road::until([&] {
                QQuickItem *card = cardOnPage(r, group, proxy);
                return card && card->property("selected").toBool();
            }, 5s))
            co_return true;
    }
    co_return false;
}

// The periodic rounds the log shows between two of its lines.
qsizetype periodicRoundsBetween(const QString &log, const QString &from, const QString &to)
{
    const qsizetype start = log.indexOf(from);
    const qsizetype end = start < 0 ? -1 : log.indexOf(to, start);
    if (end < 0)
        return -1;
    return log.mid(start, end - start).count(QStringLiteral(" tick_done reason=periodic iteration=1"));
}

TEST_F(FailoverRoad, ADeadLinesGroupShowsItsFallbackUntilTheLineIsBackTwoRoundsOfProbesLater)
{
    const QString knobs = knobsWithOneFallback(road);
    ASSERT_FALSE(knobs.isEmpty());
    const QString region = QStringLiteral("🇭🇰 香港");
    const QString line = QStringLiteral("🇭🇰 香港 01");
    const QString fallback = QStringLiteral("🇭🇰 香港 02");

    QStringList failures;
    LineShown during, after;
    bool fallbackChosenOnItsTab = false;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await bw::e2e::signInAsDemo(r, failures) || !co_await bw::e2e::connectProxy(r, failures)) {
            Road::requestQuit();
            co_return;
        }
        // The user's own choice of the line, which a failover leaves stored.
        if (!co_await chooseOnTab(r, region, line)) {
            failures.append(QStringLiteral("the line could not be chosen; shown: ") + r.visibleNames().join(u' '));
            Road::requestQuit();
            co_return;
        }
        if (!r.click(QStringLiteral("railItem_dashboard")) ||
            !co_await Road::until([&] { return lineShown(r).name == line && lineShown(r).kind == u"delay"; }, 120s)) {
            failures.append(QStringLiteral("the dashboard does not show the line with its delay: \"%1\"")
                                .arg(lineShown(r).name));
            Road::requestQuit();
            co_return;
        }
        setCoreKnobs(knobs, "dead-proxy=" + line.toUtf8() + "\nproxy-delay=" + fallback.toUtf8() + ":77\n");
        if (!co_await Road::until([&] {
                during = lineShown(r);
                return during.name == fallback && during.latency.contains(QStringLiteral("77"));
            }, 150s))
            failures.append(QStringLiteral("during the failover the dashboard shows \"%1\" \"%2\"")
                                .arg(during.name, during.latency));
        r.snapshot(QStringLiteral("dashboard-on-the-fallback"));
        if (co_await bw::e2e::openGroupTab(r, region))
            fallbackChosenOnItsTab = co_await Road::until([&] {
                QQuickItem *card = cardOnPage(r, region, fallback);
                QQuickItem *dead = cardOnPage(r, region, line);
                return card && dead && card->property("selected").toBool() && !dead->property("selected").toBool();
            }, 20s);
        r.snapshot(QStringLiteral("proxies-on-the-fallback"));

        setCoreKnobs(knobs, "proxy-delay=" + fallback.toUtf8() + ":77\n");
        if (!r.click(QStringLiteral("railItem_dashboard")) ||
            !co_await Road::until([&] {
                after = lineShown(r);
                return after.name == line;
            }, 240s))
            failures.append(QStringLiteral("the line never came back; shown \"%1\"").arg(after.name));
        Road::requestQuit();
    });
    qunsetenv("BRINDLEWAVE_CORE_CONTROL");

    const QString log = road.runtimeLog();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << log.right(6000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fallbackChosenOnItsTab) << "the region's tab shows the fallback as the line in use";
    // The first revert probe falls due 60 s on, in the second round after the
    // switch's (30 s rounds), and runs in that round: the switch's round and
    // the next one end between the two lines.
    EXPECT_EQ(periodicRoundsBetween(log, QStringLiteral(" failover line_id=1001 "),
                                    QStringLiteral(" revert_probe line_id=1001 ")),
              2);
    EXPECT_TRUE(log.contains(QStringLiteral(" failover_revert line_id=1001 from=") + line));
}

qsizetype countOf(const QString &log, const QString &needle)
{
    return log.count(needle);
}

TEST_F(FailoverRoad, ADeadLineWithDeadFallbacksOffersALiveLineAndTheSwitchTakesIt)
{
    // The line in use falls back to one other line only, so with both dead
    // the group still holds live lines to suggest.
    const QString knobs = knobsWithOneFallback(road);
    ASSERT_FALSE(knobs.isEmpty());
    const QString line = QStringLiteral("🇭🇰 香港 01");
    const QString fallback = QStringLiteral("🇭🇰 香港 02");

    QStringList failures;
    QString body, primary, headline, firstEvent;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await bw::e2e::signInAsDemo(r, failures) || !co_await bw::e2e::connectProxy(r, failures)) {
            Road::requestQuit();
            co_return;
        }
        if (!co_await Road::until([&] { return lineShown(r).name == line; }, 30s))
            failures.append(QStringLiteral("the current line is \"%1\", not %2").arg(lineShown(r).name, line));
        else if (!co_await measureTheLines(r, failures))
            failures.append(QStringLiteral("shown: ") + r.visibleNames().join(u' '));
        // A prompt within a minute of the connect is held back: the lines die
        // once two rounds have passed since.
        else if (!co_await Road::until([&] { return countOf(r.runtimeLog(), QStringLiteral(" tick_done ")) >= 2; },
                                       120s))
            failures.append(QStringLiteral("the manager ran no two rounds"));
        else {
            setCoreKnobs(knobs, "dead-proxy=" + line.toUtf8() + "\ndead-proxy=" + fallback.toUtf8() + "\n");
            if (!co_await Road::until([&] { return r.settled(QStringLiteral("lineRecommendationPrimaryButton")); },
                                      150s)) {
                failures.append(QStringLiteral("no line prompt came; shown: ") + r.visibleNames().join(u' '));
            } else {
                body = r.item(QStringLiteral("lineRecommendationBody"))->property("text").toString();
                primary = r.item(QStringLiteral("lineRecommendationPrimaryButton"))->property("text").toString();
                // The picture once the dialog has faded in.
                co_await Road::until([&r] {
                    QQuickItem *dialog = r.item(QStringLiteral("lineRecommendationDialog"));
                    return dialog != nullptr && dialog->opacity() >= 1.0;
                }, 5s);
                co_await r.nextFrame(5s);
                r.snapshot(QStringLiteral("line-recommendation-prompt"));
                const QString notice = QStringLiteral("已切换到建议线路，可在线路页随时改回");
                if (!r.click(QStringLiteral("lineRecommendationPrimaryButton")) ||
                    !co_await Road::until([&] { return showsText(r, notice); }, 30s))
                    failures.append(QStringLiteral("the switch showed no notice \"%1\"").arg(notice));
                co_await Road::until([&r] { return !r.overlayHeld(); }, 10s);
            }
            if (!co_await openDeveloperEntry(r, QStringLiteral("accountLineDiagnostics"),
                                             QStringLiteral("lineDiagnosticsHeadline"))) {
                failures.append(QStringLiteral("the line diagnostics page did not open; shown: ") +
                                r.visibleNames().join(u' '));
            } else {
                co_await Road::until([&] { return r.settled(QStringLiteral("eventLine0")); }, 10s);
                headline = r.item(QStringLiteral("lineDiagnosticsHeadline"))->property("text").toString();
                if (QQuickItem *event = r.item(QStringLiteral("eventLine0")))
                    firstEvent = event->property("text").toString();
                r.snapshot(QStringLiteral("line-diagnostics-at-work"));
            }
        }
        Road::requestQuit();
    });
    qunsetenv("BRINDLEWAVE_CORE_CONTROL");

    const QString log = road.runtimeLog();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n" << log.right(6000).toStdString();
    EXPECT_EQ(code, 0);
    // A live line of the group was suggested, neither dead one.
    EXPECT_EQ(primary, QStringLiteral("自动换一条"));
    EXPECT_TRUE(body.startsWith(QStringLiteral("当前网络到这条线路多次连接异常，建议切换到：\n\n🇭🇰 香港 ")))
        << body.toStdString();
    EXPECT_FALSE(body.contains(line) || body.contains(fallback)) << body.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[line-switch] switch_confirmed"))) << "the switch was not confirmed";
    EXPECT_EQ(headline, QStringLiteral("运行中"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+-\\d+ \\d+:\\d\\d:\\d\\d  \\w+")).match(firstEvent).hasMatch())
        << firstEvent.toStdString();
}

} // namespace
