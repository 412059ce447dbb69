// The DNS servers of the primary service: the readers of route and
// networksetup output, and the add and restore modes against the stand-ins.

#include "system_proxy/system_dns.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "standins/test_macos_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

using bw::test::runTask;
using bw::test::serviceRecord;

TEST(SystemDnsReaders, TheServiceIsTheWholeNameOfTheExactDevice)
{
    const QString order = QStringLiteral(
        "An asterisk (*) denotes that a network service is disabled.\n"
        "(1) Office LAN\n(Hardware Port: Ethernet, Device: en10)\n\n"
        "(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en1)\n\n"
        "(*) Bluetooth PAN\n(Hardware Port: Bluetooth PAN, Device: en6)\n\n");
    struct Case
    {
        const char *device;
        std::optional<QString> service;
    };
    const std::vector<Case> cases = {
        {"en10", QStringLiteral("Office LAN")},
        {"en1", QStringLiteral("Wi-Fi")}, // not the block of en10
        {"en6", std::nullopt},            // disabled
        {"utun3", std::nullopt},          // a VPN interface has no service
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(serviceForDevice(order, QString::fromLatin1(c.device)), c.service);
    }
}

TEST(SystemDnsReaders, TheRouteInterfaceAndTheServerList)
{
    EXPECT_EQ(defaultRouteInterface(QStringLiteral("   route to: default\n    gateway: 10.0.0.1\n  interface: en0\n")),
              QStringLiteral("en0"));
    EXPECT_EQ(defaultRouteInterface(QStringLiteral("route: writing to routing socket: not in table\n")), std::nullopt);
    EXPECT_EQ(defaultRouteInterface(QStringLiteral("  interface: en0 extra\n")), std::nullopt);
    EXPECT_EQ(parseDnsServers(QStringLiteral("There aren't any DNS Servers set on Wi-Fi.\n")), QStringList());
    EXPECT_EQ(parseDnsServers(QStringLiteral("1.1.1.1\n8.8.8.8\n")), (QStringList{"1.1.1.1", "8.8.8.8"}));
}

class SystemDnsTest : public bw::test::MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        qunsetenv(kDnsRescueServerEnvironmentVariable);
    }

    // The -setdnsservers calls, as argument lists.
    std::vector<Json> setCalls() const
    {
        std::vector<Json> calls;
        for (const Json &line : invocations())
            if (line.value("tool", std::string()) == "networksetup" && !line["argv"].empty() &&
                line["argv"][0] == "-setdnsservers")
                calls.push_back(line["argv"]);
        return calls;
    }

    bw::test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
};

TEST_F(SystemDnsTest, AddingAppendsTheResolverOnceAndRestoreWritesTheSavedListBack)
{
    struct Case
    {
        const char *name;
        Json before;
        Json added;
        const char *restoreArgument; // the first argument after the service
    };
    const std::vector<Case> cases = {
        {"a list of its own", Json{"192.168.1.1"}, Json{"192.168.1.1", "223.5.5.5"}, "192.168.1.1"},
        {"no servers set", Json::array(), Json{"223.5.5.5"}, "Empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ctl({"reset"}).exitCode, 0);
        ASSERT_EQ(ctl({"clear-log"}).exitCode, 0);
        set("/network/services/0/dns", c.before);
        SystemDnsController dns;
        runTask(dns.restoreSystemDns(false));
        EXPECT_EQ(state("/network/services/0/dns"), c.added);
        // Already listed: nothing more is written, and the saved list stays ours.
        runTask(dns.restoreSystemDns(false));
        EXPECT_EQ(setCalls().size(), 1u);
        runTask(dns.restoreSystemDns(true));
        EXPECT_EQ(state("/network/services/0/dns"), c.before);
        const std::vector<Json> calls = setCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1][1], "Wi-Fi");
        EXPECT_EQ(calls[1][2], c.restoreArgument);
    }
}

TEST_F(SystemDnsTest, NothingRunsWithoutASavedListOrAServiceForTheRoute)
{
    SystemDnsController dns;
    runTask(dns.restoreSystemDns(true));
    EXPECT_TRUE(invocations().empty());

    // The default route leaves through a VPN interface without a service.
    set("/network/defaultRoute", Json{{"interface", "utun3"}, {"gateway", "10.8.0.1"}});
    runTask(dns.restoreSystemDns(false));
    EXPECT_TRUE(setCalls().empty());
    EXPECT_EQ(runTask(dns.primaryNetworkService()), std::nullopt);
}

TEST_F(SystemDnsTest, AServiceNameWithABlankOnATwoDigitDeviceIsFound)
{
    set("/network/services", Json{serviceRecord("Wi-Fi", "en1"), serviceRecord("Office LAN", "en10")});
    set("/network/defaultRoute", Json{{"interface", "en10"}, {"gateway", "10.0.0.1"}});
    SystemDnsController dns;
    EXPECT_EQ(runTask(dns.primaryNetworkService()), QStringLiteral("Office LAN"));
    runTask(dns.restoreSystemDns(false));
    EXPECT_EQ(state("/network/services/1/dns"), Json{"223.5.5.5"});
    EXPECT_EQ(state("/network/services/0/dns"), Json::array());
}

} // namespace
