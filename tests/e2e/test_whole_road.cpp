// The product's main job on this machine, done as a user does it: the app
// starts on a fresh machine, comes up with its core, and quits clean.
#include "road_steps.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;
using bw::e2e::allOurs;
using bw::e2e::machineProxies;

class WholeRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }

    bool logHas(const QString &line) const { return road.runtimeLog().contains(line); }

    // No seam of a subsystem that exists fell back to its placeholder.
    void expectNoUnconnectedSeam() const
    {
        const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
        EXPECT_TRUE(unexpected.isEmpty()) << "seams left at their placeholder: "
                                          << unexpected.join(QLatin1Char(' ')).toStdString();
    }

    // Indexes of lines in the runtime log, in the order given; -1 for one
    // that is missing or out of order.
    QList<qsizetype> positions(const QStringList &lines) const
    {
        const QString log = road.runtimeLog();
        QList<qsizetype> at;
        qsizetype from = 0;
        for (const QString &line : lines) {
            const qsizetype found = log.indexOf(line, from);
            at.append(found);
            if (found >= 0)
                from = found + line.size();
        }
        return at;
    }

    Road road;
};

TEST_F(WholeRoad, StartsWithItsCoreAndQuitsClean)
{
    QStringList failures;
    const int code = road.runApp([&failures](Road &r) -> QCoro::Task<void> {
        if (!co_await Road::until([&r] { return r.runtimeLog().contains(QStringLiteral("[startup-coord] ready")); },
                                  60s))
            failures.append(QStringLiteral("the core never became ready"));
        if (r.coreProcesses().isEmpty())
            failures.append(QStringLiteral("no core process runs while the app does"));
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(road.coreProcesses().isEmpty());
    EXPECT_TRUE(road.socketsLeft().isEmpty()) << road.socketsLeft().join(QLatin1Char(' ')).toStdString();
    // The staged exit: recovery off first, the network handed back, then the end.
    const QList<qsizetype> stages = positions({QStringLiteral("[recovery] app exiting, recovery disabled"),
                                               QStringLiteral("[exit] "), QStringLiteral("] exit")});
    EXPECT_FALSE(stages.contains(-1)) << road.runtimeLog().right(3000).toStdString();
    // Nothing the core ran on is left in the clear.
    EXPECT_TRUE(road.filesHolding("proxies:").isEmpty()) << road.filesHolding("proxies:").join(' ').toStdString();
    expectNoUnconnectedSeam();
}

// What one drive along the road saw.
struct Drive
{
    QStringList failures;
    QStringList whileConnected;
    std::optional<QByteArray> fetched;
    std::optional<QByteArray> fetchedAfterCrash;
    qint64 crashedPid = 0;
    bool authorised = false;
    QList<qint64> coreAfterCrash;
};

// The demo account signed in, and connected, through the shared steps.
QCoro::Task<bool> signIn(Road &r, Drive &d)
{
    co_return co_await bw::e2e::signInAsDemo(r, d.failures);
}

QCoro::Task<bool> connect(Road &r, Drive &d)
{
    if (!co_await bw::e2e::connectProxy(r, d.failures, &d.authorised))
        co_return false;
    d.whileConnected = machineProxies(r);
    co_return true;
}

QCoro::Task<void> disconnect(Road &r, Drive &d, const QStringList &before)
{
    if (!r.click(QStringLiteral("connectButton")))
        d.failures.append(QStringLiteral("the connect button could not be pressed to disconnect"));
    if (!co_await Road::until([&] { return machineProxies(r) == before; }, 30s))
        d.failures.append(QStringLiteral("disconnect did not hand the proxies back: ") +
                          machineProxies(r).join(QLatin1Char(' ')));
}

// Asks through the proxy until the page comes (the core may still be coming
// back after a crash).
QCoro::Task<std::optional<QByteArray>> fetchWhenUp(Road &r, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        std::optional<QByteArray> body = co_await Road::fetchThroughProxy(r.mixedPort(), r.pageUrl());
        if (body || timer.elapsed() > limit.count())
            co_return body;
        co_await Road::until([] { return false; }, 250ms);
    }
}

TEST_F(WholeRoad, SignsInConnectsCarriesTrafficAndHandsTheNetworkBack)
{
    const QStringList before = machineProxies(road);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(allOurs(road, before));
    Drive d;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await signIn(r, d)) {
            r.snapshot(QStringLiteral("home-disconnected"));
            if (co_await connect(r, d)) {
                co_await Road::until([&r] { return r.item(QStringLiteral("connectButton")) != nullptr; }, 1s);
                r.snapshot(QStringLiteral("home-connected"));
                d.fetched = co_await fetchWhenUp(r, 10s);
                // The account's lines are on the proxies page.
                const auto showsLines = [&r] {
                    const QStringList names = r.visibleNames();
                    return std::any_of(names.begin(), names.end(),
                                       [](const QString &n) { return n.startsWith(QLatin1String("proxyCard_")); });
                };
                if (!r.click(QStringLiteral("railItem_proxies")) || !co_await Road::until(showsLines, 20s))
                    d.failures.append(QStringLiteral("the proxies page shows no line; shown: ") +
                                      r.visibleNames().join(QLatin1Char(' ')));
                r.snapshot(QStringLiteral("proxies"));
                // A connection held through the core shows on the connections page.
                const std::unique_ptr<QTcpSocket> tunnel = co_await bw::e2e::openTunnel(r, r.pagePort());
                const auto showsConnection = [&r] {
                    const QStringList names = r.visibleNames();
                    return std::any_of(names.begin(), names.end(),
                                       [](const QString &n) { return n.startsWith(QLatin1String("trackerTile_")); });
                };
                if (!tunnel)
                    d.failures.append(QStringLiteral("the core refused a tunnel to the page server"));
                else if (!r.click(QStringLiteral("railItem_connections")) || !co_await Road::until(showsConnection, 20s))
                    d.failures.append(QStringLiteral("the connections page shows no connection; shown: ") +
                                      r.visibleNames().join(QLatin1Char(' ')));
                if (!r.click(QStringLiteral("railItem_dashboard")) ||
                    !co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s))
                    d.failures.append(QStringLiteral("the dashboard did not come back"));
                co_await disconnect(r, d, before);
            }
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(d.failures.isEmpty()) << d.failures.join(QLatin1Char('\n')).toStdString() << "\n"
                                      << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(allOurs(road, d.whileConnected)) << d.whileConnected.join(' ').toStdString();
    ASSERT_TRUE(d.fetched.has_value());
    EXPECT_EQ(*d.fetched, road.pageBody());
    EXPECT_EQ(machineProxies(road), before);
    // The account's profile went to the core through the encrypted hand-off,
    // and the proxy's write was read back.
    EXPECT_TRUE(logHas(QStringLiteral("applyProfile"))) << road.runtimeLog().right(3000).toStdString();
    // The client API's requests carry the device facts.
    const QList<QByteArray> logins = road.serviceRequests(QStringLiteral("/client-api/v1/auth/login"));
    ASSERT_FALSE(logins.isEmpty());
    EXPECT_TRUE(logins.first().toLower().contains("x-device-info")) << logins.first().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("Failed to build X-Device-Info header")));
    // The profile is sealed on disk, nothing ran in the clear, no secret is left lying.
    EXPECT_TRUE(road.filesHolding("proxies:").isEmpty()) << road.filesHolding("proxies:").join(' ').toStdString();
    EXPECT_TRUE(road.filesHolding("demo-pass-2026").isEmpty())
        << road.filesHolding("demo-pass-2026").join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
    EXPECT_TRUE(road.socketsLeft().isEmpty()) << road.socketsLeft().join(QLatin1Char(' ')).toStdString();
    // The proxy was already handed back, so the exit only turns recovery off
    // and ends the core.
    const QList<qsizetype> stages =
        positions({QStringLiteral("[recovery] app exiting, recovery disabled"), QStringLiteral("] exit")});
    EXPECT_FALSE(stages.contains(-1)) << road.runtimeLog().right(3000).toStdString();
    expectNoUnconnectedSeam();
}

// Connected, the window goes to the tray and comes back: the app counts as
// hidden while the window is away and resumed once it is shown and active,
// and its background services follow both.
TEST_F(WholeRoad, AWindowHiddenToTheTrayPausesTheBackgroundAndItsReturnResumesIt)
{
    const QStringList before = machineProxies(road);
    Drive d;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await signIn(r, d) && co_await connect(r, d)) {
            const auto loggedAfter = [&r](const QString &line, qsizetype from) {
                return [&r, line, from] { return r.runtimeLog().indexOf(line, from) >= 0; };
            };
            const qsizetype start = r.runtimeLog().size();
            r.window()->hide();
            if (!co_await Road::until(loggedAfter(QStringLiteral("[lifecycle] hidden"), start), 10s))
                d.failures.append(QStringLiteral("hiding the window was not logged as hidden"));
            const qsizetype hidden = r.runtimeLog().size();
            r.window()->show();
            r.window()->requestActivate();
            if (!co_await Road::until(loggedAfter(QStringLiteral("[lifecycle] resumed"), hidden), 10s))
                d.failures.append(QStringLiteral("showing the window again was not logged as resumed"));
            if (!co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s))
                d.failures.append(QStringLiteral("the dashboard did not come back"));
            co_await disconnect(r, d, before);
        }
        Road::requestQuit();
    });
    EXPECT_TRUE(d.failures.isEmpty()) << d.failures.join(QLatin1Char('\n')).toStdString() << "\n"
                                      << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    expectNoUnconnectedSeam();
}

// The same road with the stand-ins playing faults: the subscription's first
// answer is a gateway error, networksetup wants administrator rights, and
// the core dies once while connected.
TEST_F(WholeRoad, RidesOutAGatewayErrorAnAdministratorPromptAndACoreCrash)
{
    ASSERT_TRUE(road.serviceFault(R"({"path":"/client-api/v1/subscription/clash-config","times":1,"action":"gateway_html"})"));
    ASSERT_TRUE(road.machineFault(
        R"({"tool":"networksetup","regex":"^-set(web|secureweb|socksfirewall)proxy\u001f","elevated":false,"exit":14})"));
    const QStringList before = machineProxies(road);
    Drive d;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await signIn(r, d) && co_await connect(r, d)) {
            d.fetched = co_await fetchWhenUp(r, 10s);
            const QList<qint64> cores = r.coreProcesses();
            if (cores.size() != 1) {
                d.failures.append(QStringLiteral("not one core runs while connected: %1").arg(cores.size()));
            } else {
                d.crashedPid = cores.first();
                ::kill(pid_t(d.crashedPid), SIGKILL);
                co_await Road::until([&] {
                    const QList<qint64> now = r.coreProcesses();
                    return now.size() == 1 && now.first() != d.crashedPid;
                }, 60s);
                d.coreAfterCrash = r.coreProcesses();
                d.fetchedAfterCrash = co_await fetchWhenUp(r, 30s);
            }
            co_await disconnect(r, d, before);
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(d.failures.isEmpty()) << d.failures.join(QLatin1Char('\n')).toStdString() << "\n"
                                      << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    // The gateway error on one host, then the document from another.
    const QList<QByteArray> fetches = road.serviceRequests(QStringLiteral("/client-api/v1/subscription/clash-config"));
    ASSERT_GE(fetches.size(), 2);
    const QJsonObject failed = QJsonDocument::fromJson(fetches.first()).object();
    const QJsonObject served = QJsonDocument::fromJson(fetches.last()).object();
    EXPECT_EQ(failed.value(QStringLiteral("verdict")).toObject().value(QStringLiteral("http")).toInt(), 502)
        << fetches.first().toStdString();
    EXPECT_EQ(served.value(QStringLiteral("verdict")).toObject().value(QStringLiteral("http")).toInt(), 200)
        << fetches.last().toStdString();
    EXPECT_NE(failed.value(QStringLiteral("host")).toString(), served.value(QStringLiteral("host")).toString());
    // The proxy was written through the administrator prompt and still
    // pointed every service at the core.
    EXPECT_TRUE(allOurs(road, d.whileConnected)) << d.whileConnected.join(' ').toStdString();
    EXPECT_TRUE(d.authorised);
    EXPECT_TRUE(logHas(QStringLiteral("ok(confirmed)"))) << road.runtimeLog().right(3000).toStdString();
    // The core came back as a new process and carried the page again.
    ASSERT_TRUE(d.fetched.has_value());
    EXPECT_EQ(*d.fetched, road.pageBody());
    ASSERT_EQ(d.coreAfterCrash.size(), 1);
    EXPECT_NE(d.coreAfterCrash.first(), d.crashedPid);
    ASSERT_TRUE(d.fetchedAfterCrash.has_value());
    EXPECT_EQ(*d.fetchedAfterCrash, road.pageBody());
    EXPECT_EQ(machineProxies(road), before);
    EXPECT_TRUE(road.coreProcesses().isEmpty());
    EXPECT_TRUE(road.filesHolding("proxies:").isEmpty()) << road.filesHolding("proxies:").join(' ').toStdString();
    expectNoUnconnectedSeam();
}

} // namespace
