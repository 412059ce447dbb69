// The core dies under a connected user, as the user lives it in the running
// app: the connect button shows the recovery and, once the core is back,
// leaves it and says "连接已恢复"; when the core does not come back, the
// recovery dialog opens from the button and its exit hands the network back
// behind the safe-exit screen.
#include "road_steps.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <ostream>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;
using bw::e2e::allOurs;
using bw::e2e::machineProxies;
using bw::e2e::noticeShown;
using bw::e2e::noticesShown;

class WholeRoadRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
        // Every core the app starts reads its faults from this file before
        // each request, so the test can change them while the app runs.
        controlFile = road.rootPath() + QStringLiteral("/core-control");
        qputenv("BRINDLEWAVE_CORE_CONTROL", QFile::encodeName(controlFile));
    }
    void TearDown() override { qunsetenv("BRINDLEWAVE_CORE_CONTROL"); }

    void setCoreFaults(const QByteArray &faults) const
    {
        QFile file(controlFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(faults);
    }

    // The seams the app reached without their owner, outside the subsystems
    // not built yet.
    QStringList unownedSeams() const { return bw::e2e::unexpectedPlaceholders(road.placeholdersReached()); }

    Road road;
    QString controlFile;
};

QString labelOf(const Road &r, const QString &name)
{
    QQuickItem *item = r.item(name);
    return item && item->isVisible() ? item->property("text").toString() : QString();
}

const QString kConnected = QStringLiteral("已连接");
const QString kRecovering = QStringLiteral("正在尝试恢复连接…");

// Signs in with the demo account and connects from the dashboard; false with
// the reason noted when a screen never came or the proxy never ran.
QCoro::Task<bool> signInAndConnect(Road &r, QStringList &failures)
{
    if (!co_await bw::e2e::signInAsDemo(r, failures) || !co_await bw::e2e::connectProxy(r, failures))
        co_return false;
    if (!co_await Road::until([&r] { return labelOf(r, QStringLiteral("statusLabel")) == kConnected; }, 30s)) {
        failures.append(QStringLiteral("the button never said connected: ") +
                        labelOf(r, QStringLiteral("statusLabel")));
        co_return false;
    }
    co_return true;
}

// Kills the one core that runs, as a crash would; its pid, or 0 (noted).
qint64 killCore(Road &r, QStringList &failures)
{
    const QList<qint64> cores = r.coreProcesses();
    if (cores.size() != 1) {
        failures.append(QStringLiteral("not one core runs while connected: %1").arg(cores.size()));
        return 0;
    }
    ::kill(pid_t(cores.first()), SIGKILL);
    return cores.first();
}

TEST_F(WholeRoadRecovery, AfterTheCoreIsKilledTheButtonLeavesItsRecoveryAndSaysSo)
{
    QStringList failures;
    bool sawRecovering = false;
    bool sawRecovered = false;
    QString labelAfter;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await signInAndConnect(r, failures)) {
            // The next core answers its configuration 7 s late, so the
            // recovery runs past the 10 s after which the button counts it
            // as seen by the user.
            setCoreFaults("late-reply=setupConfig:7000\n");
            if (killCore(r, failures) != 0) {
                sawRecovering = co_await Road::until(
                    [&] { return labelOf(r, QStringLiteral("statusLabel")) == kRecovering; }, 10s);
                r.snapshot(QStringLiteral("recovering"));
                sawRecovered = co_await Road::until(
                    [&] { return noticeShown(r, QStringLiteral("连接已恢复")); }, 60s);
                r.snapshot(QStringLiteral("recovered"));
                co_await Road::until([&] { return labelOf(r, QStringLiteral("statusLabel")) == kConnected; }, 10s);
                labelAfter = labelOf(r, QStringLiteral("statusLabel"));
            }
            setCoreFaults({});
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sawRecovering) << "the button never showed the recovery";
    EXPECT_TRUE(sawRecovered) << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(labelAfter, kConnected);
    EXPECT_TRUE(road.runtimeLog().contains(QStringLiteral("[recovery] success")));
    EXPECT_TRUE(unownedSeams().isEmpty()) << unownedSeams().join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
}

TEST_F(WholeRoadRecovery, TheRecoveryDialogOpensFromTheButtonAndItsExitHandsTheNetworkBack)
{
    const QStringList before = machineProxies(road);
    QStringList failures;
    bool dialogOpened = false;
    bool overlaySeen = false;
    QStringList whileConnected;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await signInAndConnect(r, failures)) {
            Road::requestQuit();
            co_return;
        }
        // The system proxy settles just after the button says connected.
        co_await Road::until([&] { return allOurs(r, machineProxies(r)); }, 30s);
        whileConnected = machineProxies(r);
        // Every core started from now on ends as soon as it connects, so the
        // recovery fails.
        setCoreFaults("exit\n");
        if (killCore(r, failures) == 0 ||
            !co_await Road::until([&] { return labelOf(r, QStringLiteral("statusLabel")) == kRecovering; }, 10s)) {
            failures.append(QStringLiteral("the button never showed the recovery"));
            Road::requestQuit();
            co_return;
        }
        // The user taps the button while it recovers.
        r.click(QStringLiteral("connectButton"));
        dialogOpened = co_await Road::until([&] { return r.settled(QStringLiteral("coreRecoveryDialog")); }, 10s);
        r.snapshot(QStringLiteral("recovery-dialog"));
        const QString exitButton = QStringLiteral("recoveryButton_关闭并重新打开本软件");
        if (!co_await Road::until([&] { return r.settled(exitButton); }, 90s)) {
            failures.append(QStringLiteral("the dialog never offered the exit; shown: ") + r.visibleNames().join(' '));
            Road::requestQuit();
            co_return;
        }
        r.snapshot(QStringLiteral("recovery-failed"));
        r.click(exitButton);
        overlaySeen = co_await Road::until([&] { return r.settled(QStringLiteral("safeExitScreen")); }, 5s);
        r.snapshot(QStringLiteral("safe-exit"));
        // The process ends through the exit alone.
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_TRUE(dialogOpened);
    EXPECT_TRUE(overlaySeen);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(allOurs(road, whileConnected)) << whileConnected.join(' ').toStdString();
    EXPECT_EQ(machineProxies(road), before);
    // The staged exit ran: recovery off first, the network handed back, then the end.
    const QString log = road.runtimeLog();
    const qsizetype disabled = log.indexOf(QStringLiteral("[recovery] app exiting, recovery disabled"));
    const qsizetype ended = log.indexOf(QStringLiteral("] exit"), std::max<qsizetype>(disabled, 0));
    EXPECT_GE(disabled, 0) << log.right(3000).toStdString();
    EXPECT_GT(ended, disabled) << log.right(3000).toStdString();
    EXPECT_TRUE(unownedSeams().isEmpty()) << unownedSeams().join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
    EXPECT_TRUE(road.socketsLeft().isEmpty()) << road.socketsLeft().join(' ').toStdString();
}

// Every core the app starts answers its first request with a line past the
// link's cap, so the app drops each one as a broken core. What the user reads,
// on the banner over the sign-in page and on the screen after signing in, is
// that the core failed (with the help for a failing core first), not that the
// app is slow to start.
TEST_F(WholeRoadRecovery, ACoreThatBreaksItsLinkAtStartIsToldAsTheCoreFailing)
{
    setCoreFaults("overlong-reply=getIsInit\n");
    QStringList failures;
    QString banner;
    QString message;
    bool helpFirst = false;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
        // Before the sign-in, the banner over the login page already says so.
        if (co_await Road::until([&] { return shown("loginPage") && shown("slowStartBanner"); }, 120s))
            banner = r.shownText(QStringLiteral("slowStartText"));
        else
            failures.append(QStringLiteral("no banner over the login page; shown: ") + r.visibleNames().join(' '));
        r.snapshot(QStringLiteral("core-failed-banner"));
        if (!co_await Road::until([&] { return shown("loginPage") && shown("emailFieldInput"); }, 90s) ||
            !r.type(QStringLiteral("emailFieldInput"), QStringLiteral("demo@brindlewave.test")) ||
            !r.type(QStringLiteral("passwordFieldInput"), QStringLiteral("demo-pass-2026")) ||
            !r.click(QStringLiteral("loginSubmit"))) {
            failures.append(QStringLiteral("the sign-in could not be entered; shown: ") + r.visibleNames().join(' '));
            Road::requestQuit();
            co_return;
        }
        if (!co_await Road::until([&] { return shown("startGateErrorView") && shown("errorMessage"); }, 120s))
            failures.append(QStringLiteral("no error screen; shown: ") + r.visibleNames().join(' '));
        r.snapshot(QStringLiteral("core-failed-at-start"));
        message = r.shownText(QStringLiteral("errorMessage"));
        helpFirst = r.settled(QStringLiteral("errorHelpFirst"));
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    // The banner's text is the catalogue's, in the language the run follows.
    EXPECT_FALSE(banner.isEmpty());
    EXPECT_NE(banner.toStdString(), "应用启动较慢,建议重启应用");
    EXPECT_EQ(message.toStdString(), "核心服务没能启动。常见原因是安全软件(杀毒 / 安全卫士)拦截了核心程序 —— "
                                     "点「查看解决办法」按步骤把本应用设为信任;也可以重启应用重试。");
    EXPECT_TRUE(helpFirst);
    EXPECT_TRUE(log.contains(QStringLiteral("dropping its link, as a broken core's")));
    EXPECT_TRUE(log.contains(QStringLiteral("[recovery] markStartupFailed (reason=StartupFailureReason.coreDisconnected)")))
        << log.right(4000).toStdString();
    EXPECT_TRUE(unownedSeams().isEmpty()) << unownedSeams().join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
}

// How the core a connect starts fails: it ends as soon as it has connected,
// or it never answers its initialisation.
struct FailedCoreStart
{
    const char *name;
    QByteArray faults;
};

void PrintTo(const FailedCoreStart &start, std::ostream *os)
{
    *os << start.name;
}

class WholeRoadAfterAFailedCoreStart : public WholeRoadRecovery, public ::testing::WithParamInterface<FailedCoreStart>
{
};

// Signed in and disconnected, the core dies and the one the user's connect
// starts in its place fails. The app ends it and tells the connect failed;
// with the cores healthy again, the next connect (the recovery's, a few
// seconds later) starts a core, connects and carries traffic through the
// mixed port, with the hand-off still on.
TEST_P(WholeRoadAfterAFailedCoreStart, TheNextConnectStartsACoreConnectsAndCarriesTraffic)
{
    const QStringList before = machineProxies(road);
    QStringList failures;
    QStringList notices;
    qsizetype failedAt = -1;
    bool givenUpCoreEnded = false;
    bool connectedAgain = false;
    std::optional<QByteArray> page;
    QList<qint64> coresAfter;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        // Notices other than the one the crash shows.
        const auto noteNotices = [&] {
            bool any = false;
            for (const QString &shown : noticesShown(r)) {
                if (shown == QStringLiteral("Optimizing your network connection…") || shown == QStringLiteral("正在优化连接"))
                    continue;
                any = true;
                if (!notices.contains(shown))
                    notices.append(shown);
            }
            return any;
        };
        if (!co_await bw::e2e::signInAsDemo(r, failures)) {
            Road::requestQuit();
            co_return;
        }
        // Disconnected, with the core the sign-in brought up.
        if (!co_await Road::until([&] { return r.coreProcesses().size() == 1; }, 60s)) {
            failures.append(QStringLiteral("no core ran after the sign-in"));
            Road::requestQuit();
            co_return;
        }
        const qint64 killed = killCore(r, failures);
        if (killed == 0 || !co_await Road::until([&] {
                return r.coreProcesses().isEmpty() && r.runtimeLog().contains(QStringLiteral("[core-crash] raw="));
            }, 30s)) {
            failures.append(QStringLiteral("the killed core was never seen gone"));
            Road::requestQuit();
            co_return;
        }
        setCoreFaults(GetParam().faults);
        const qsizetype clickedAt = r.runtimeLog().size();
        if (!r.click(QStringLiteral("connectButton"))) {
            failures.append(QStringLiteral("the connect button could not be clicked"));
            Road::requestQuit();
            co_return;
        }
        // The cores are healthy again once the connect's own core has failed.
        // A core that ends at its connect can be seen gone before the connect
        // gives up; the crash recovery it brings starts a core of its own 5 s
        // later, which must not fail the same way.
        QList<qint64> connectCores;
        const bool noticed = co_await Road::until([&] {
            for (qint64 pid : r.coreProcesses())
                if (!connectCores.contains(pid))
                    connectCores.append(pid);
            return noteNotices() || r.runtimeLog().indexOf(QStringLiteral("[core-crash]"), clickedAt) >= 0;
        }, 60s);
        setCoreFaults({});
        if (!noticed || !co_await Road::until(noteNotices, 60s)) {
            failures.append(QStringLiteral("the connect showed no notice"));
            Road::requestQuit();
            co_return;
        }
        failedAt = r.runtimeLog().size();
        r.snapshot(QStringLiteral("connect-failed"));
        // The core the app gave up on does not keep running until the next
        // connect replaces it (a crash recovery may already run a core of its
        // own).
        givenUpCoreEnded = co_await Road::until([&] {
            const QList<qint64> running = r.coreProcesses();
            return std::none_of(connectCores.begin(), connectCores.end(),
                                [&running](qint64 pid) { return running.contains(pid); });
        }, 4s);
        connectedAgain = co_await Road::until([&] {
            noteNotices();
            return allOurs(r, machineProxies(r)) && labelOf(r, QStringLiteral("statusLabel")) == kConnected;
        }, 60s);
        r.snapshot(QStringLiteral("connected-again"));
        coresAfter = r.coreProcesses();
        if (connectedAgain)
            page = co_await Road::fetchThroughProxy(r.mixedPort(), r.pageUrl());
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    const QString afterFailure = failedAt >= 0 ? log.mid(failedAt) : QString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(notices.contains(QStringLiteral("线路配置未能应用，请稍后重试"))) << notices.join(" | ").toStdString();
    EXPECT_TRUE(givenUpCoreEnded) << afterFailure.left(4000).toStdString();
    EXPECT_TRUE(connectedAgain) << "notices: " << notices.join(" | ").toStdString() << "\n"
                                << afterFailure.right(6000).toStdString();
    EXPECT_EQ(coresAfter.size(), 1);
    EXPECT_EQ(page.value_or(QByteArray()).toStdString(), road.pageBody().toStdString());
    EXPECT_FALSE(afterFailure.contains(QStringLiteral("request not written"))) << afterFailure.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("[handoff] disabled"))) << afterFailure.toStdString();
    EXPECT_EQ(machineProxies(road), before);
    EXPECT_TRUE(unownedSeams().isEmpty()) << unownedSeams().join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, WholeRoadAfterAFailedCoreStart,
                         ::testing::Values(FailedCoreStart{"exitsOnConnect", "exit\n"},
                                           FailedCoreStart{"neverInitialised", "no-reply=initClash\n"}),
                         [](const ::testing::TestParamInfo<FailedCoreStart> &info) { return info.param.name; });

} // namespace
