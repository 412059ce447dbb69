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

// Signed in and disconnected, the core dies and the one that replaces it
// ends as soon as it connects, so the user's connect fails; with the cores
// healthy again, the next connect starts one and connects, as every later
// one would.
TEST_F(WholeRoadRecovery, AfterOneFailedCoreStartTheNextConnectStartsACoreAndConnects)
{
    const QStringList before = machineProxies(road);
    QStringList failures;
    QStringList notices;
    qsizetype secondPressAt = -1;
    bool connectedAgain = false;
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
        setCoreFaults("exit\n");
        if (!r.click(QStringLiteral("connectButton")) || !co_await Road::until(noteNotices, 60s)) {
            failures.append(QStringLiteral("the first connect showed no notice"));
            Road::requestQuit();
            co_return;
        }
        r.snapshot(QStringLiteral("connect-failed"));
        setCoreFaults({});
        // The notice goes before the button is pressed again, so the one the
        // second press may show is told apart from it.
        co_await Road::until([&] { return !noteNotices(); }, 20s);
        co_await Road::until([&] { return r.settled(QStringLiteral("connectButton")); }, 20s);
        secondPressAt = r.runtimeLog().size();
        if (!r.click(QStringLiteral("connectButton"))) {
            failures.append(QStringLiteral("the connect button could not be pressed again"));
            Road::requestQuit();
            co_return;
        }
        connectedAgain = co_await Road::until([&] {
            noteNotices();
            return allOurs(r, machineProxies(r)) && labelOf(r, QStringLiteral("statusLabel")) == kConnected;
        }, 60s);
        r.snapshot(QStringLiteral("connected-again"));
        coresAfter = r.coreProcesses();
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    const QString afterSecondPress = secondPressAt >= 0 ? log.mid(secondPressAt) : QString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(connectedAgain) << "notices: " << notices.join(" | ").toStdString() << "\n"
                                << afterSecondPress.right(6000).toStdString();
    EXPECT_EQ(coresAfter.size(), 1);
    EXPECT_FALSE(afterSecondPress.contains(QStringLiteral("request not written"))) << afterSecondPress.toStdString();
    EXPECT_EQ(machineProxies(road), before);
    EXPECT_TRUE(unownedSeams().isEmpty()) << unownedSeams().join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
}

} // namespace
