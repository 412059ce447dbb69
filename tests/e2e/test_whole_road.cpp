// The product's main job on this machine, done as a user does it: the app
// starts on a fresh machine with its core, the demo account signs in on the
// login page, connect points the machine's proxies at the core and a page
// comes through it, disconnect hands the proxies back, and quitting leaves
// nothing behind.
#include "road_harness.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

class WholeRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }

    bool logHas(const QString &line) const { return road.runtimeLog().contains(line); }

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
}

// The machine's proxies of every enabled service as "<web>|<secure>|<socks>",
// each "on:<server>:<port>" or "off".
QStringList machineProxies(const Road &road)
{
    QStringList out;
    const QJsonArray services = QJsonDocument::fromJson(road.machineState(QStringLiteral("/network/services")))
                                    .array();
    for (const QJsonValue &value : services) {
        const QJsonObject service = value.toObject();
        if (!service.value(QStringLiteral("enabled")).toBool())
            continue;
        QStringList kinds;
        for (const char *kind : {"web", "secure", "socks"}) {
            const QJsonObject proxy = service.value(QLatin1String(kind)).toObject();
            kinds.append(proxy.value(QStringLiteral("enabled")).toBool()
                             ? QStringLiteral("on:%1:%2")
                                   .arg(proxy.value(QStringLiteral("server")).toString())
                                   .arg(proxy.value(QStringLiteral("port")).toInt())
                             : QStringLiteral("off"));
        }
        out.append(kinds.join(QLatin1Char('|')));
    }
    return out;
}

TEST_F(WholeRoad, SignsInConnectsCarriesTrafficAndHandsTheNetworkBack)
{
    const QStringList before = machineProxies(road);
    ASSERT_FALSE(before.isEmpty());
    const QString ours = QStringLiteral("on:127.0.0.1:7890|on:127.0.0.1:7890|on:127.0.0.1:7890");
    QStringList failures;
    std::optional<QByteArray> fetched;
    QStringList whileConnected;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto fail = [&failures](const QString &what) { failures.append(what); };
        const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
        if (!co_await Road::until([&] { return shown("loginPage") && shown("emailFieldInput"); }, 60s)) {
            fail(QStringLiteral("the login page never showed"));
            Road::requestQuit();
            co_return;
        }
        if (!r.type(QStringLiteral("emailFieldInput"), QStringLiteral("demo@brindlewave.test")) ||
            !r.type(QStringLiteral("passwordFieldInput"), QStringLiteral("demo-pass-2026")) ||
            !r.click(QStringLiteral("loginSubmit")))
            fail(QStringLiteral("the sign-in could not be entered"));
        if (!co_await Road::until([&] { return shown("homePage") && shown("connectButton"); }, 90s)) {
            fail(QStringLiteral("home never showed after the sign-in; shown: ") + r.visibleNames().join(QLatin1Char(' ')));
            Road::requestQuit();
            co_return;
        }
        // The account's profile is applied before the proxy can start.
        co_await Road::until([&] { return r.runtimeLog().contains(QStringLiteral("applyProfile")); }, 30s);
        const auto connected = [&] { return machineProxies(r).contains(ours); };
        for (int attempt = 0; attempt < 3 && !connected(); ++attempt) {
            if (!r.click(QStringLiteral("connectButton")))
                fail(QStringLiteral("the connect button could not be pressed"));
            co_await Road::until(connected, 20s);
        }
        if (!connected()) {
            fail(QStringLiteral("the system proxy never pointed at the core"));
        } else {
            whileConnected = machineProxies(r);
            fetched = co_await Road::fetchThroughProxy(7890, r.pageUrl());
            if (!r.click(QStringLiteral("connectButton")))
                fail(QStringLiteral("the connect button could not be pressed to disconnect"));
            if (!co_await Road::until([&] { return machineProxies(r) == before; }, 20s))
                fail(QStringLiteral("disconnect did not hand the proxies back"));
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    // Every enabled service pointed at the core while connected.
    for (const QString &service : whileConnected)
        EXPECT_EQ(service, ours);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(*fetched, road.pageBody());
    EXPECT_EQ(machineProxies(road), before);
    // The profile is sealed on disk, nothing ran in the clear, no secret is left lying.
    EXPECT_TRUE(road.filesHolding("proxies:").isEmpty()) << road.filesHolding("proxies:").join(' ').toStdString();
    EXPECT_TRUE(road.filesHolding("demo-pass-2026").isEmpty())
        << road.filesHolding("demo-pass-2026").join(' ').toStdString();
    EXPECT_TRUE(road.coreProcesses().isEmpty());
    EXPECT_TRUE(road.socketsLeft().isEmpty()) << road.socketsLeft().join(QLatin1Char(' ')).toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
