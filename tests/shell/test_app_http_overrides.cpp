// The proxy the app's own HTTP clients take.

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "shell/app_http_overrides.h"
#include "storage/storage_test_support.h"

#include <QNetworkProxy>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// resolveAppProxy is called directly with a hand-made AppProxyState, so neither a container nor an
// installed factory takes part. The direct set holds the host in lower case while the last row
// spells it with "API", so that row passes only if the lookup ignores case.
TEST(AppProxy, AnswersPerHostAndRunState)
{
    test::TempAppRoot root;
    test::LogCapture logs;
    const QSet<QString> direct{QStringLiteral("api.brindlewave.test")};
    const struct
    {
        const char *url;
        bool running;
        const char *directive;
    } cases[] = {
        {"https://ipinfo.example/json?token=secret", false, "DIRECT"},
        {"https://ipinfo.example/json?token=secret", true, "PROXY localhost:7891"},
        {"http://127.0.0.1:47992/ping", true, "DIRECT"},
        {"https://API.brindlewave.test/client-api/v1/user", true, "DIRECT"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.url);
        EXPECT_EQ(resolveAppProxy(QUrl(QString::fromUtf8(tc.url)), AppProxyState{tc.running, 7891}, direct),
                  QLatin1String(tc.directive));
    }
    // The first two rows ask for the same host in different run states. One decision line per
    // state is expected: proxy:false from the stopped row, proxy:true from the running one.
    EXPECT_EQ(logs.count(QStringLiteral("find https://ipinfo.example proxy:false")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("find https://ipinfo.example proxy:true")), 1);
    // The queried address carries a token and a path. A log line may name the scheme and host, but
    // nothing after them.
    for (const QString &line : logs.lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("token"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("/json"))) << line.toStdString();
    }
}

TEST(AppProxy, TheInstalledFactoryFollowsTheContainer)
{
    test::TempAppRoot root;
    ProviderContainer container;
    AppHttpOverrides overrides(container, {});
    const QNetworkProxyQuery query(QUrl(QStringLiteral("https://example.test/path")));
    // The lambda asks the factory again on each call, so the same query shows how the answer
    // follows the container.
    auto proxyFor = [&] { return QNetworkProxyFactory::proxyForQuery(query).value(0); };

    EXPECT_EQ(proxyFor().type(), QNetworkProxy::NoProxy);

    ClashConfig core = container.read(patchClashConfigProvider);
    // 7999 differs from the default port 7890, so the port check below can pass only if the value
    // is read from the container.
    core.mixedPort = 7999;
    container.set(patchClashConfigProvider, core);
    container.set(runTimeProvider, std::optional<qint64>(1));
    ASSERT_TRUE(container.read(isStartProvider));
    const QNetworkProxy running = proxyFor();
    EXPECT_EQ(running.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(running.hostName(), QStringLiteral("localhost"));
    EXPECT_EQ(running.port(), 7999);

    // A listening socket, or one that names no peer, stays on this machine
    // without a word in the log.
    test::LogCapture logs;
    const QNetworkProxyQuery server(quint16(0), QString(), QNetworkProxyQuery::TcpServer);
    const QNetworkProxyQuery udp(quint16(53), QString(), QNetworkProxyQuery::UdpSocket);
    const QNetworkProxyQuery nobody(QString(), -1, QStringLiteral("tcp"));
    for (const QNetworkProxyQuery &q : {server, udp, nobody})
        EXPECT_EQ(QNetworkProxyFactory::proxyForQuery(q).value(0).type(), QNetworkProxy::NoProxy);
    // The capture began after the lookups above, so only these three queries could add lines.
    EXPECT_EQ(logs.lines.size(), 0) << logs.lines.join(u'\n').toStdString();

    container.set(runTimeProvider, std::optional<qint64>());
    EXPECT_EQ(proxyFor().type(), QNetworkProxy::NoProxy);
}

} // namespace
