#include "system_proxy/admin_shell.h"
#include "system_proxy/proxy_readers.h"
#include "system_proxy/system_proxy_plugin.h"

#include <gtest/gtest.h>

using namespace bw;

TEST(ProxyReaders, ServiceListing)
{
    const NetworkServiceList list = parseNetworkServiceList(QStringLiteral(
        "An asterisk (*) denotes that a network service is disabled.\n  Wi-Fi \n*Bluetooth PAN\n*\n\nUSB LAN\n"));
    EXPECT_EQ(list.status, NetworkServiceScanOutcome::recognized);
    EXPECT_EQ(list.enabled, (QStringList{QStringLiteral("Wi-Fi"), QStringLiteral("USB LAN")}));
    EXPECT_EQ(list.disabled, QStringList{QStringLiteral("Bluetooth PAN")});
    EXPECT_EQ(parseEnabledServices(QStringLiteral("An asterisk (*) denotes ...\nWi-Fi\n*Off\n")),
              QStringList{QStringLiteral("Wi-Fi")});

    EXPECT_EQ(parseNetworkServiceList(QString()).status, NetworkServiceScanOutcome::unrecognized);
    EXPECT_EQ(parseNetworkServiceList(QStringLiteral("\n  \n")).status, NetworkServiceScanOutcome::unrecognized);
    // A first line that merely mentions an asterisk is a service.
    EXPECT_EQ(enabledServiceNames(QStringLiteral("asterisk lab\nWi-Fi")),
              (QStringList{QStringLiteral("asterisk lab"), QStringLiteral("Wi-Fi")}));
}

TEST(ProxyReaders, GetProxyAndAutoProxyUrl)
{
    const std::pair<const char *, std::optional<ServiceProxySetting>> proxies[] = {
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n",
         ServiceProxySetting{QStringLiteral("127.0.0.1"), 7890}},
        {"Enabled: No\nServer: 127.0.0.1\nPort: 7890\n", std::nullopt},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 0\n", std::nullopt},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 65536\n", std::nullopt},
        {"Enabled: Yes\nServer: \nPort: 7890\n", std::nullopt},
        {"Enabled: Yes\nServer: h\nPort: seven\n", std::nullopt},
        {"\x01\xff garbage", std::nullopt},
    };
    for (const auto &[text, want] : proxies)
        EXPECT_EQ(parseGetProxyOutput(QString::fromLatin1(text)), want) << text;

    const std::pair<const char *, std::optional<QString>> urls[] = {
        {"URL: http://pac.test:8080/p.pac\nEnabled: Yes\n", QStringLiteral("http://pac.test:8080/p.pac")},
        {"URL: (null)\nEnabled: Yes\n", std::nullopt},
        {"URL: http://pac.test/p.pac\nEnabled: No\n", std::nullopt},
        {"Enabled: Yes\n", std::nullopt},
    };
    for (const auto &[text, want] : urls)
        EXPECT_EQ(parseAutoProxyUrlOutput(QString::fromLatin1(text)), want) << text;

    EXPECT_TRUE(anyExitCode14({0, -1, 14}));
    EXPECT_FALSE(anyExitCode14({0, 4, -2}));
}

TEST(ProxyReaders, ScutilReadback)
{
    const ScutilProxyState s = parseMacProxyReadback(QStringLiteral(
        "<dictionary> {\n  ExceptionsList : <array> {\n    0 : *.local\n    1 : 169.254/16\n  }\n"
        "  HTTPEnable : 0\n  HTTPPort : abc\n  HTTPProxy : 127.0.0.1\n  HTTPSEnable : 1\n  HTTPSPort : 7890\n"
        "  HTTPSProxy : localhost\n  ProxyAutoConfigURLString : http://pac.test:8080/p.pac\n"
        "  ProxyAutoDiscoveryEnable : 1\n  HTTPSPort : 7891\n}\n"));
    EXPECT_FALSE(s.httpEnabled);
    EXPECT_EQ(s.httpPort, std::nullopt);
    EXPECT_EQ(s.httpHost, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(s.httpsEnabled);
    EXPECT_EQ(s.httpsPort, 7891);
    EXPECT_EQ(s.autoConfigUrl, QStringLiteral("http://pac.test:8080/p.pac"));
    EXPECT_TRUE(s.autoDiscoveryEnabled);
    EXPECT_FALSE(s.autoConfigEnabled);
    EXPECT_EQ(parseMacProxyReadback(QStringLiteral("ProxyAutoConfigURLString :\n")).autoConfigUrl, std::nullopt);
    EXPECT_EQ(parseMacProxyReadback(QStringLiteral("\x01 garbage without colons")), ScutilProxyState());
    EXPECT_EQ(describeProxyState(s),
              QStringLiteral("http=off https=localhost:7891 socks=off "
                             "pac=false(http://pac.test:8080/p.pac) wpad=true"));
}

TEST(ProxyReaders, LoopbackHostsAndPortVerdicts)
{
    for (const char *host : {"127.0.0.1", "::1", "0:0:0:0:0:0:0:1", "LOCALHOST", "loopback", "127.1.2.3", "127.0.0.2"})
        EXPECT_TRUE(isLoopbackHost(QString::fromLatin1(host))) << host;
    for (const char *host : {"127.1.2", "127.256.0.1", "127.0.0.300", "127.0.0.1.5", "192.168.1.1", "", "127.a.0.1"})
        EXPECT_FALSE(isLoopbackHost(QString::fromLatin1(host))) << host;

    ScutilProxyState ours;
    ours.httpEnabled = ours.httpsEnabled = true;
    ours.httpHost = ours.httpsHost = QStringLiteral("127.0.0.1");
    ours.httpPort = ours.httpsPort = 7890;
    struct Row
    {
        const char *name;
        std::function<void(ScutilProxyState &)> change;
        qint64 port;
        MacosApplyVerdict verdict;
    };
    const Row rows[] = {
        {"ours, SOCKS off", [](ScutilProxyState &) {}, 7890, MacosApplyVerdict::applied},
        {"WPAD", [](ScutilProxyState &s) { s.autoDiscoveryEnabled = true; }, 7890,
         MacosApplyVerdict::shadowedByAutoConfig},
        {"PAC", [](ScutilProxyState &s) { s.autoConfigEnabled = true; }, 7890, MacosApplyVerdict::shadowedByAutoConfig},
        {"HTTPS elsewhere", [](ScutilProxyState &s) { s.httpsPort = 7891; }, 7890, MacosApplyVerdict::notApplied},
        {"localhost", [](ScutilProxyState &s) { s.httpHost = QStringLiteral("localhost"); }, 7890,
         MacosApplyVerdict::applied},
        {"LAN host", [](ScutilProxyState &s) { s.httpHost = QStringLiteral("192.168.1.1"); }, 7890,
         MacosApplyVerdict::notApplied},
        {"HTTPS off", [](ScutilProxyState &s) { s.httpsEnabled = false; }, 7890, MacosApplyVerdict::notApplied},
        {"port 0", [](ScutilProxyState &s) { s.httpPort = s.httpsPort = 0; }, 0, MacosApplyVerdict::notApplied},
    };
    for (const Row &row : rows) {
        ScutilProxyState s = ours;
        row.change(s);
        EXPECT_EQ(classifyScutilForPort(s, row.port), row.verdict) << row.name;
    }
}

TEST(ProxyReaders, BypassListsAndScriptQuoting)
{
    const QStringList merged
        = withDefaultBypassDomains({QStringLiteral("  Intra.Example  "), QStringLiteral("intra.example"), QString(),
                                    QString(513, QLatin1Char('a'))});
    EXPECT_EQ(merged.first(), QStringLiteral("Intra.Example"));
    EXPECT_EQ(merged.mid(1), builtInBypassDomains());
    EXPECT_EQ(builtInBypassDomains().size(), 31);
    EXPECT_EQ(builtInBypassSitesBefore().size() + builtInBypassSitesAfter().size(), 16);

    const QStringList written = bypassForSystem({QStringLiteral("172.2*"), QStringLiteral("172.2*.example")});
    ASSERT_EQ(written.size(), 11);
    EXPECT_EQ(written.first(), QStringLiteral("172.20.*"));
    EXPECT_EQ(written[9], QStringLiteral("172.29.*"));
    EXPECT_EQ(written.last(), QStringLiteral("172.2*.example"));

    EXPECT_EQ(shellSingleQuote(QStringLiteral("Lab's Wi-Fi")), QStringLiteral("'Lab'\\''s Wi-Fi'"));
    // A line break stays inside the quotes, so it cannot start a command.
    EXPECT_EQ(shellSingleQuote(QStringLiteral("a\n; rm x")), QStringLiteral("'a\n; rm x'"));
    EXPECT_EQ(escapeAppleScriptString(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
    const QString script = buildNetworksetupScript({QStringLiteral("Lab's Wi-Fi")}, 7890, {});
    EXPECT_EQ(script.count(QStringLiteral(" ; ")), 6);
    EXPECT_FALSE(script.contains(QStringLiteral("-setproxybypassdomains")));
    EXPECT_TRUE(script.startsWith(QStringLiteral("/usr/bin/perl -e 'alarm shift; exec @ARGV' 5 ")));
    EXPECT_TRUE(script.contains(QStringLiteral("-setwebproxy 'Lab'\\''s Wi-Fi' 127.0.0.1 7890 ; ")));
    // The AppleScript escape goes over the finished script once; the shell
    // quoting inside it is kept.
    const QStringList args = adminShellArgs(QStringLiteral("echo 'a\"b\\c'"));
    EXPECT_EQ(args,
              (QStringList{QStringLiteral("-e"),
                           QStringLiteral("do shell script \"echo 'a\\\"b\\\\c'\" with administrator privileges")}));
}
