// The network the app borrows while connected, handed back as it was found:
// another program's proxy on the second service comes back byte for byte on
// disconnect and on quit.
#include "road_steps.h"
#include "road_test.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;
using bw::e2e::RoadTest;

class NetworkRoad : public RoadTest
{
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

} // namespace
