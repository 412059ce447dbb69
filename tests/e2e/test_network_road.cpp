// The network the app borrows while connected, handed back as it was found:
// another program's proxy on the second service comes back byte for byte on
// disconnect and on quit, through the administrator's clear where a change
// needs rights, and after a kill in the middle of a write; and the support
// chat, whose web view goes through the core while connected, opens then and
// still hears support after the disconnect.
#include "road_steps.h"
#include "road_test.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_NETWORK_ROAD_SANITIZED 1
#endif
#endif

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;
using bw::e2e::RoadTest;

class NetworkRoad : public RoadTest
{
protected:
    void TearDown() override
    {
        for (const char *name : {"BRINDLEWAVE_CHAT_EMBED_URL", "BRINDLEWAVE_CHAT_LOADER_URL", "QTWEBENGINE_CHROMIUM_FLAGS",
                                 "BRINDLEWAVE_CORE_HOST_RULES", "QTWEBENGINE_DISABLE_SANDBOX"})
            qunsetenv(name);
    }
};

const QString kSecondService = QStringLiteral("/network/services/1");

// Another program's proxies and list on the second service, set the way that
// program would, with networksetup.
void leaveAnotherProgramsProxy(Road &road)
{
    const QString service = QStringLiteral("Thunderbolt Bridge");
    for (const char *flag : {"-setwebproxy", "-setsecurewebproxy", "-setsocksfirewallproxy"})
        road.tool(QStringLiteral("networksetup"),
                  {QString::fromLatin1(flag), service, QStringLiteral("10.0.0.5"), QStringLiteral("3128")});
    road.tool(QStringLiteral("networksetup"),
              {QStringLiteral("-setproxybypassdomains"), service, QStringLiteral("*.corp.example"),
               QStringLiteral("intranet")});
}

TEST_F(NetworkRoad, AnotherProgramsProxyComesBackByteForByteOnDisconnectAndOnQuit)
{
    leaveAnotherProgramsProxy(road);
    const QByteArray before = road.machineState(kSecondService);
    ASSERT_TRUE(before.contains("10.0.0.5")) << before.toStdString();
    QStringList failures;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures) && co_await bw::e2e::connectProxy(r, failures)) {
            if (r.machineState(kSecondService).contains("10.0.0.5"))
                failures.append(QStringLiteral("connect left the other program's proxy in place"));
            if (!r.click(QStringLiteral("connectButton")) ||
                !co_await Road::until([&] { return r.machineState(kSecondService) == before; }, 30s))
                failures.append(QStringLiteral("disconnect did not bring the other program's proxy back: ") +
                                QString::fromUtf8(r.machineState(kSecondService)));
            // Connected again, the quit hands it back too.
            if (co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s))
                co_await bw::e2e::connectProxy(r, failures);
        }
        Road::requestQuit();
    });
    expectClean(failures, code);
    EXPECT_EQ(road.machineState(kSecondService), before) << "after the quit";
}

// The second service's secure proxy write, held up long enough for the app
// to be killed while it waits and started again before it lands.
constexpr int kHeldUpWriteMs = 20000;

QByteArray runningTools(const Road &road)
{
    return road.tool(QStringLiteral("ps"), {QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid="),
                                            QStringLiteral("-o"), QStringLiteral("command=")});
}

bool heldUpWriteRuns(const Road &road)
{
    return runningTools(road).contains("/usr/sbin/networksetup -setsecurewebproxy Thunderbolt Bridge 127.0.0.1 " +
                                       QByteArray::number(road.mixedPort()));
}

// Signs in, presses connect and, once the second service's held-up write
// runs, ends the app's process as kill -9 does: nothing of it runs after.
const bool kKilledDuringAWrite = bw::e2e::registerChildDrive(
    QStringLiteral("killed-during-a-held-up-write"), [](Road &r, QStringList &failures) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            if (!r.machineFault(QStringLiteral(R"({"tool":"networksetup","args":["-setsecurewebproxy","Thunderbolt Bridge","**"],)"
                                               R"("delay_ms":%1,"times":1})")
                                    .arg(kHeldUpWriteMs)
                                    .toUtf8()))
                failures.append(QStringLiteral("the held-up write's rule was refused"));
            // The first press can land while the account's profile is still being applied.
            for (int attempt = 0; attempt < 3 && !heldUpWriteRuns(r); ++attempt)
                if (co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s) &&
                    r.click(QStringLiteral("connectButton")))
                    co_await Road::until([&r] { return heldUpWriteRuns(r); }, 30s);
            if (heldUpWriteRuns(r))
                ::kill(::getpid(), SIGKILL);
            failures.append(QStringLiteral("the held-up write never ran: ") + QString::fromUtf8(runningTools(r)));
        }
        Road::requestQuit();
    });

// The app is killed while its write of the second service's secure proxy is
// held up, the networksetup of that write goes on alone, and the app starts
// again before it lands: the start ends it before it clears, so nothing of
// ours lands afterwards, and the next connect and disconnect give back the
// other program's proxies byte for byte.
TEST_F(NetworkRoad, AStartEndsTheWriteAKilledRunLeftUnderWayBeforeItLands)
{
    leaveAnotherProgramsProxy(road);
    const QByteArray before = road.machineState(kSecondService);
    const Road::ChildRun killed = road.runAppInChild(QStringLiteral("killed-during-a-held-up-write"), 240s);
    ASSERT_TRUE(killed.ended);
    ASSERT_EQ(killed.failures, QStringList{QStringLiteral("the child drive left no report")})
        << "the first run was not killed during the write: " << killed.failures.join(u'\n').toStdString() << "\n"
        << road.runtimeLog().right(4000).toStdString();
    ASSERT_TRUE(heldUpWriteRuns(road)) << "the killed run's write no longer runs: " << runningTools(road).toStdString();

    QStringList failures;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
        if (!co_await Road::until([&] { return !heldUpWriteRuns(r); }, std::chrono::milliseconds(kHeldUpWriteMs) + 20s))
            failures.append(QStringLiteral("the killed run's write still runs"));
        else if (!co_await Road::until([&] { return r.machineState(kSecondService) == before; }, 30s))
            failures.append(QStringLiteral("the second service was left with a proxy of ours: ") +
                            QString::fromUtf8(r.machineState(kSecondService)));
        else if (co_await Road::until([&] { return shown("homePage") || shown("loginPage"); }, 90s) &&
                 (shown("homePage") || co_await bw::e2e::signInAsDemo(r, failures)) &&
                 co_await bw::e2e::connectProxy(r, failures)) {
            if (!r.click(QStringLiteral("connectButton")) ||
                !co_await Road::until([&] { return r.machineState(kSecondService) == before; }, 30s))
                failures.append(QStringLiteral("the next disconnect did not bring the other program's proxy back: ") +
                                QString::fromUtf8(r.machineState(kSecondService)));
        }
        Road::requestQuit();
    });
    expectClean(failures, code);
    EXPECT_EQ(road.machineState(kSecondService).toStdString(), before.toStdString()) << "after the quit";
    EXPECT_TRUE(road.runtimeLog().contains(QStringLiteral("ending 1 of its tools still running")));
}

// Where the network can no longer be changed without administrator rights
// once connected (a standard account, a managed Mac), the disconnect's clear
// is refused and the user authorises the clear under the connect button: the
// first service's own proxies (switched off) and list, and another program's
// proxies and list on the second, come back as they were: servers, states
// and lists.
TEST_F(NetworkRoad, TheAdministratorsClearPutsBackWhatConnectTook)
{
    leaveAnotherProgramsProxy(road);
    const QString service = QStringLiteral("Wi-Fi");
    for (const char *flag : {"-setwebproxy", "-setsecurewebproxy", "-setsocksfirewallproxy"}) {
        const QString set = QString::fromLatin1(flag);
        road.tool(QStringLiteral("networksetup"),
                  {set, service, QStringLiteral("192.168.1.10"), QStringLiteral("8080")});
        road.tool(QStringLiteral("networksetup"), {set + QStringLiteral("state"), service, QStringLiteral("off")});
    }
    road.tool(QStringLiteral("networksetup"),
              {QStringLiteral("-setproxybypassdomains"), service, QStringLiteral("*.home.example")});
    const QString services = QStringLiteral("/network/services");
    const QByteArray before = road.machineState(services);
    ASSERT_TRUE(before.contains("192.168.1.10") && before.contains("10.0.0.5")) << before.toStdString();
    QStringList failures;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
        if (co_await bw::e2e::signInAsDemo(r, failures) && co_await bw::e2e::connectProxy(r, failures)) {
            // Connected; from now on every change of the network needs rights.
            for (const char *admin : {"proxyServer", "proxyState", "bypass"})
                r.tool(QStringLiteral("macos-fake"), {QStringLiteral("ctl"), QStringLiteral("set"),
                                                      QStringLiteral("/network/adminRequired/") + QLatin1String(admin),
                                                      QStringLiteral("true")});
            if (!r.click(QStringLiteral("connectButton")) ||
                !co_await Road::until([&] { return shown("elevatedClearNoticeButton"); }, 30s)) {
                failures.append(QStringLiteral("the refused clear offered no administrator's clear; shown: ") +
                                r.visibleNames().join(u' '));
            } else {
                r.snapshot(QStringLiteral("elevated-clear-notice"));
                if (!r.click(QStringLiteral("elevatedClearNoticeButton")) ||
                    !co_await Road::until([&] { return r.machineState(services) == before; }, 30s))
                    failures.append(QStringLiteral("the administrator's clear did not put the services back: ") +
                                    QString::fromUtf8(r.machineState(services)));
                else if (!co_await Road::until([&r] {
                             QQuickItem *notice = r.item(QStringLiteral("elevatedClearNotice"));
                             return notice == nullptr || !notice->isVisible();
                         }, 10s))
                    failures.append(QStringLiteral("the notice stayed after the clear went through"));
            }
        }
        Road::requestQuit();
    });
    expectClean(failures, code);
    EXPECT_EQ(road.machineState(services), before) << "after the quit";
    EXPECT_TRUE(road.runtimeLog().contains(QStringLiteral("[proxy] elevated-clear confirmed cleared")));
}

// The live chat of the stand-in service, reached by its names as a user's
// machine reaches the real one: the web engine maps them to this machine,
// and so does the core the engine goes through while connected.
void pointTheChatAtTheService(const Road &road)
{
    const QString port = road.serviceValue(QStringLiteral("port"));
    qputenv("BRINDLEWAVE_CHAT_EMBED_URL", ("https://go.chat.test:" + port).toUtf8());
    qputenv("BRINDLEWAVE_CHAT_LOADER_URL", ("https://client.chat.test:" + port + "/l.js").toUtf8());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP *.chat.test 127.0.0.1\"");
    qputenv("BRINDLEWAVE_CORE_HOST_RULES", "*.chat.test=127.0.0.1");
    // The engine refuses to start its sandbox as root (a container's tests).
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// A support reply, and the floating ball's bubble that shows it.
QCoro::Task<bool> supportRepliesAndTheBallShowsIt(Road &r, const QString &text)
{
    if (!r.serviceControl("POST", "/chat/reply", QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson()))
        co_return false;
    co_return co_await Road::until([&] { return r.shownText(QStringLiteral("supportBallBubbleText")) == text; }, 30s);
}

TEST_F(NetworkRoad, TheSupportChatOpensWhileConnectedAndStillHearsSupportAfterTheDisconnect)
{
#ifdef BW_NETWORK_ROAD_SANITIZED
    // The web engine is not run under the sanitizers (as the real chat view's
    // own test is not): taking down a page it loaded, it frees an object of
    // its own with the size of another type, and the address sanitizer ends
    // the process on that, inside the engine, whatever the app did.
    GTEST_SKIP() << "the real web engine does not run under the sanitizers";
#endif
    pointTheChatAtTheService(road);
    QStringList failures;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures) && co_await bw::e2e::connectProxy(r, failures)) {
            const auto settled = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
            const auto hidden = [&r](const char *name) {
                QQuickItem *item = r.item(QString::fromLatin1(name));
                return item == nullptr || !item->isVisible();
            };
            if (!r.click(QStringLiteral("railItem_tools")) ||
                !co_await Road::until([&] { return settled("toolsRow_support"); }, 20s) ||
                !r.click(QStringLiteral("toolsRow_support")))
                failures.append(QStringLiteral("the tools page's support row could not be pressed"));
            else if (!co_await Road::until([&] {
                         return settled("supportPanel") && hidden("supportPanelConnecting") && hidden("supportPanelError");
                     }, 60s))
                failures.append(QStringLiteral("the chat did not open while connected; the panel shows ") +
                                (settled("supportPanelError") ? QStringLiteral("its error") : QStringLiteral("no page")));
            // Put away once the machine counts as safe for the view (ten
            // seconds after the page was ready), the panel keeps listening.
            else if (!co_await Road::until([&r] {
                         return r.runtimeLog().contains(QStringLiteral("[webview-fuse] machine marked webview_safe"));
                     }, 30s) ||
                     !r.click(QStringLiteral("supportPanelCollapse")) ||
                     !co_await supportRepliesAndTheBallShowsIt(r, QStringLiteral("连接时客服的回复")))
                failures.append(QStringLiteral("support's reply while connected did not arrive"));
            else if (!r.click(QStringLiteral("railItem_dashboard")) ||
                     !co_await Road::until([&] { return settled("connectButton"); }, 20s) ||
                     !r.click(QStringLiteral("connectButton")) ||
                     !co_await Road::until([&r] { return !bw::e2e::allOurs(r, bw::e2e::machineProxies(r)); }, 30s))
                failures.append(QStringLiteral("the proxy could not be disconnected"));
            else if (!co_await supportRepliesAndTheBallShowsIt(r, QStringLiteral("断开后客服的回复")))
                failures.append(QStringLiteral("support's reply after the disconnect did not arrive"));
        }
        Road::requestQuit();
    });
    expectClean(failures, code);
}

} // namespace
