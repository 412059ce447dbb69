// A large subscription through the running app: the stand-in service serves
// the demo account a generated subscription, the user signs in and opens the
// proxies page, and the groups show with the generated lines. In a Release
// build, at 50,000 lines, the app has its groups within 5 s of the fetch:
// from the moment the service logged its answer to the config request to the
// moment the app logs the groups refresh's end (an upper bound: the log is
// read every 25 ms on a loop the app keeps busy). A
// Debug build takes 2,000 lines and no time limit that means anything, so
// the road still runs in ordinary suites; BW_ROAD_SUBSCRIPTION_PROXIES sets
// another number of lines and BW_ROAD_SUBSCRIPTION_RULES a number of
// generated rules beside the fixed ones. It also prints the UI thread's
// longest stall while the proxies page opens (the longest gap of a 5 ms beat
// that runs through the whole open) and how soon after the click the first
// frame drawn after it reached the screen. BW_ROAD_PROXIES_STYLE=list opens the page in its one-list style
// with the main group unfolded instead of its tabs.
#include "road_steps.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

const QString kMainGroup = QStringLiteral("🚀 节点选择");

#ifdef NDEBUG
constexpr int kDefaultLines = 50000;
constexpr qint64 kShownWithinMs = 5000;
#else
constexpr int kDefaultLines = 2000;
constexpr qint64 kShownWithinMs = 60000;
#endif

int linesServed()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("BW_ROAD_SUBSCRIPTION_PROXIES", &ok);
    return ok && given > 0 ? given : kDefaultLines;
}

int rulesServed()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("BW_ROAD_SUBSCRIPTION_RULES", &ok);
    return ok && given > 0 ? given : 0;
}

bool listStyle() { return qEnvironmentVariable("BW_ROAD_PROXIES_STYLE") == u"list"; }

// One of the page's models, as the app hands them to its screens.
QObject *pageObject(const Road &r, const char *name)
{
    QQuickItem *any = r.item(QStringLiteral("homePageView"));
    QQmlEngine *engine = any ? qmlEngine(any) : nullptr;
    return engine ? engine->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject *>() : nullptr;
}

bool mainGroupUnfolded(const Road &r)
{
    QObject *groups = pageObject(r, "proxyGroupsModel");
    bool unfolded = false;
    return groups && QMetaObject::invokeMethod(groups, "isUnfolded", Q_RETURN_ARG(bool, unfolded),
                                               Q_ARG(QString, kMainGroup)) &&
           unfolded;
}

void collectItems(QQuickItem *from, QList<QQuickItem *> &out)
{
    out.append(from);
    for (QQuickItem *child : from->childItems())
        collectItems(child, out);
}

// The proxy names of the cards a group's tab page holds.
QStringList cardNames(const Road &r, const QString &group)
{
    QList<QQuickItem *> all;
    if (QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group))
        collectItems(page, all);
    QStringList names;
    for (QQuickItem *i : all)
        if (i->objectName().startsWith(QLatin1String("proxyCard_")) && i->isVisible())
            names.append(i->property("proxyName").toString());
    return names;
}

// When the service logged its first answer to the config request, in ms
// since the epoch; 0 while it has none.
qint64 configAnsweredAtMs(const Road &r)
{
    const QList<QByteArray> lines = r.serviceRequests(QStringLiteral("/client-api/v1/subscription/clash-config"));
    if (lines.isEmpty())
        return 0;
    return qint64(QJsonDocument::fromJson(lines.first()).object().value(QStringLiteral("time_ms")).toDouble());
}

// The app's UI thread is the road's: a beat every few milliseconds that comes
// late by more than a frame's worth of work is a stall a user would see.
struct LoopStall
{
    qint64 endedAtMs = 0;
    qint64 lengthMs = 0;
    QString lastLogLine; // what the app logged last when the loop came back
};

QString lastLineOf(const QString &log)
{
    const QString trimmed = log.trimmed();
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('\n')) + 1).left(160);
}

class LargeSubscription : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }
    Road road;
};

TEST_F(LargeSubscription, ItsGroupsShowSoonAfterTheFetch)
{
    const int lines = linesServed();
    const int rules = rulesServed();
    ASSERT_TRUE(road.serviceControl("POST", "/subscription",
                                    QByteArrayLiteral("{\"email\":\"demo@brindlewave.test\",\"proxies\":") +
                                        QByteArray::number(lines) + QByteArrayLiteral(",\"rules\":") +
                                        QByteArray::number(rules) + '}'));
    // The last generated line is in the last region's group, flagged by the
    // transform; the first one leads the main group's lines.
    const QString first = QStringLiteral("🇭🇰 香港 00001");
    QStringList failures;
    qint64 shownAtMs = 0;
    qint64 signedInAtMs = 0;
    QStringList mainCards;
    qint64 longestStallMs = 0;
    qint64 openTookMs = 0;
    // The moment the app has its groups (the refresh after the fetch's
    // apply logs its end once they are set, the page and the tray drawing
    // from them), watched on the loop beside the drive, whose sign-in steps
    // wait out the account's notice and prompts meanwhile.
    qint64 groupsAtMs = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString log = road.runtimeLog();
        const qsizetype fetched = log.indexOf(QLatin1String("http_get end"));
        if (fetched >= 0 && log.indexOf(QLatin1String("updateGroups end"), fetched) >= 0) {
            groupsAtMs = QDateTime::currentMSecsSinceEpoch();
            watch.stop();
        }
    });
    watch.start(25);
    constexpr qint64 kStallMs = 100;
    QList<LoopStall> stalls;
    // Every gap of the beat longer than a frame, on the beat's own clock,
    // for the stall that opens the proxies page: the beat runs through the
    // open, so the late beat that ends that stall is counted too.
    constexpr qint64 kFrameMs = 16;
    struct Gap
    {
        qint64 fromMs = 0;
        qint64 toMs = 0;
    };
    QList<Gap> gaps;
    QElapsedTimer beatClock;
    beatClock.start();
    qint64 lastBeatMs = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = beatClock.elapsed();
        if (now - lastBeatMs > kStallMs)
            stalls.append({QDateTime::currentMSecsSinceEpoch(), now - lastBeatMs, lastLineOf(road.runtimeLog())});
        if (now - lastBeatMs > kFrameMs)
            gaps.append({lastBeatMs, now});
        lastBeatMs = beatClock.elapsed();
    });
    beat.start(5);
    // When the first frame prepared after the click reached the screen, on the
    // beat's clock. The swap is seen where it happens (the render thread, or
    // the UI thread when it draws itself), not when a busy loop hears of it.
    std::atomic<bool> preparedAfterClick = false;
    std::atomic<qint64> firstFrameAtMs = -1;
    qint64 clickAtBeatMs = -1;
    qint64 longestAskMs = 0;
    qint64 shownAtBeatMs = -1;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            signedInAtMs = QDateTime::currentMSecsSinceEpoch();
            if (listStyle()) {
                QObject *page = pageObject(r, "proxiesPageModel");
                QObject *groups = pageObject(r, "proxyGroupsModel");
                bool set = false;
                if (page)
                    QMetaObject::invokeMethod(page, "setStyleField", Q_RETURN_ARG(bool, set),
                                              Q_ARG(QString, QStringLiteral("type")), Q_ARG(QString, QStringLiteral("list")));
                if (groups && !mainGroupUnfolded(r))
                    QMetaObject::invokeMethod(groups, "toggleGroupExpanded", Q_ARG(QString, kMainGroup));
                if (!set || !co_await Road::until([&] { return mainGroupUnfolded(r); }, 10s))
                    failures.append(QStringLiteral("the one-list style with the main group unfolded could not be set"));
            }
            QQuickWindow *window = r.window();
            const QMetaObject::Connection prepared = QObject::connect(
                window, &QQuickWindow::afterAnimating, window,
                [&] { preparedAfterClick = clickAtBeatMs >= 0; }, Qt::DirectConnection);
            const QMetaObject::Connection swapped = QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [&] {
                    qint64 none = -1;
                    if (preparedAfterClick)
                        firstFrameAtMs.compare_exchange_strong(none, beatClock.elapsed());
                },
                Qt::DirectConnection);
            // Found before the clock starts: the walk over the window's items
            // is the road's work, not the app's.
            QQuickItem *railItem = r.item(QStringLiteral("railItem_proxies"));
            const qint64 clickAtMs = QDateTime::currentMSecsSinceEpoch();
            clickAtBeatMs = beatClock.elapsed();
            if (!r.clickItem(railItem))
                failures.append(QStringLiteral("the proxies page could not be opened"));
            const bool shown = co_await Road::until([&] {
                QElapsedTimer asked;
                asked.start();
                const auto took = qScopeGuard([&] { longestAskMs = std::max(longestAskMs, asked.elapsed()); });
                if (listStyle()) {
                    QQuickItem *card = r.item(QStringLiteral("listCard_") + kMainGroup + u'.' + first);
                    mainCards = card && card->isVisible() ? QStringList{first} : QStringList();
                    return !mainCards.isEmpty();
                }
                mainCards = cardNames(r, kMainGroup);
                return mainCards.contains(first) && r.item(QStringLiteral("groupTab_🇨🇦 加拿大")) != nullptr;
            }, 120s);
            shownAtMs = QDateTime::currentMSecsSinceEpoch();
            shownAtBeatMs = beatClock.elapsed();
            // Until a frame after the lines showed, so the beat that ends the
            // page's last stall has come.
            (void)co_await r.nextFrame(10s);
            QObject::disconnect(prepared);
            QObject::disconnect(swapped);
            openTookMs = shownAtMs - clickAtMs;
            if (!shown)
                failures.append(QStringLiteral("the generated lines never showed; the main group shows: ") +
                                mainCards.mid(0, 20).join(u','));
            r.snapshot(QStringLiteral("large-subscription"));
        }
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    const qint64 answeredAtMs = configAnsweredAtMs(road);
    ASSERT_GT(answeredAtMs, 0) << "the service logged no config request";
    ASSERT_GT(groupsAtMs, 0) << "the app never logged its groups after the fetch";
    const qint64 tookMs = groupsAtMs - answeredAtMs;
    std::cout << lines << " lines, " << rules << " generated rules: the app had its groups " << tookMs << " ms after the service's answer; the "
              << "sign-in's steps ended after " << signedInAtMs - answeredAtMs << " ms, the page showed the lines after "
              << shownAtMs - answeredAtMs << " ms\n";
    // The UI thread's longest stall while the page opened: the longest gap of
    // the beat that overlaps the time from the click to the lines showing.
    for (const Gap &gap : gaps)
        if (gap.toMs >= clickAtBeatMs && gap.fromMs <= shownAtBeatMs)
            longestStallMs = std::max(longestStallMs, gap.toMs - gap.fromMs);
    std::cout << "the proxies page showed the lines " << openTookMs << " ms after the click; the UI thread's "
              << "longest stall meanwhile: " << longestStallMs << " ms; the first frame after the click came "
              << (firstFrameAtMs >= 0 ? firstFrameAtMs - clickAtBeatMs : -1) << " ms after it (the road's own look for the lines took up to " << longestAskMs << " ms a time)\n";
    // The stages' own times from the fetch on, as the app logs them, and the
    // stand-in core's slow actions.
    const qsizetype fetchStart = log.indexOf(QLatin1String("http_get end"));
    if (fetchStart >= 0) {
        const qsizetype lineStart = log.lastIndexOf(QLatin1Char('\n'), fetchStart) + 1;
        for (const QString &line : log.mid(lineStart).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(" end in ")) ||
                (line.contains(QLatin1String("[stand-in core]")) && line.contains(QLatin1String(" took "))))
                std::cout << "  " << line.toStdString() << "\n";
    }
    // The stalls from the service's answer to the end of the sign-in's steps:
    // the fetch, its apply and the groups arriving, before the drive opens
    // the proxies page.
    int stallsInSignIn = 0;
    qint64 longestMs = 0;
    for (const LoopStall &stall : stalls) {
        if (stall.endedAtMs < answeredAtMs || stall.endedAtMs > signedInAtMs)
            continue;
        ++stallsInSignIn;
        longestMs = std::max(longestMs, stall.lengthMs);
        std::cout << "  UI loop stall of " << stall.lengthMs << " ms, " << stall.endedAtMs - answeredAtMs
                  << " ms after the answer, after: " << stall.lastLogLine.toStdString() << "\n";
    }
    std::cout << "UI loop stalls over " << kStallMs << " ms in the sign-in after the answer: " << stallsInSignIn
              << " (longest " << longestMs << " ms)\n";
    EXPECT_LE(tookMs, kShownWithinMs) << log.right(4000).toStdString();
    // The fixed lines are gone: the account's subscription is the generated one.
    EXPECT_FALSE(mainCards.contains(QStringLiteral("🇭🇰 香港 01")));
}

} // namespace
