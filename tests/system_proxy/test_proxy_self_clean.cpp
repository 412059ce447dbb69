// The start-up clean-up of a system proxy an earlier run left pointing at its
// dead loopback listener, against the macOS tool stand-ins.

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/memory_preferences.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/proxy_self_clean.h"
#include "system_proxy/system_proxy_plugin.h"

#include "support/free_port.h"

#include <QTcpServer>

#include <algorithm>
#include <functional>

using namespace bw;
using namespace bw::test;

namespace {

class ProxySelfCleanTest : public MacosToolsTest
{
public:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        m_usePrefs.emplace(installedPreferences(), &m_prefs);
        m_plugin.emplace(installedSystemProxyPlugin(), &m_freshPlugin);
        m_port = int(unusedLoopbackPort());
        ClashConfig core = m_container.read(patchClashConfigProvider);
        core.mixedPort = m_port;
        m_container.set(patchClashConfigProvider, core);
        setAppLogListSink([this](const Log &l) { m_lines.append(l.payload); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        m_plugin.reset();
        m_usePrefs.reset();
        MacosToolsTest::TearDown();
    }
    void clean() { runTask(silentSelfClean(m_container), 60000); }
    bool logged(const QString &part) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &l) { return l.contains(part); });
    }

    MemoryPreferences m_prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePrefs;
    SystemProxyPlugin m_freshPlugin;
    std::optional<ScopedOverride<SystemProxyPlugin *>> m_plugin;
    ProviderContainer m_container;
    int m_port = 0;
    QStringList m_lines;
};

TEST_F(ProxySelfCleanTest, ADeadLeftoverAtOurPortWithoutMarkerIsCleared)
{
    leaveProxy("127.0.0.1", m_port);
    clean();
    EXPECT_FALSE(enabledAnywhere());
    EXPECT_TRUE(logged(QStringLiteral("[proxy-conflict] silentSelfClean: cleaned dead-self-or-collision 127.0.0.1:%1 "
                                      "(marker=none, port=%1)")
                           .arg(m_port)));
}

TEST_F(ProxySelfCleanTest, AMatchingMarkerIsClearedWithTheProxy)
{
    leaveProxy("127.0.0.1", m_port);
    writeProxyOwnerMarker(newProxyOwnerMarker(QStringLiteral("127.0.0.1"), m_port,
                                              QDateTime::fromMSecsSinceEpoch(bw::clock().nowMs(), Qt::UTC)));
    clean();
    EXPECT_FALSE(enabledAnywhere());
    EXPECT_FALSE(readProxyOwnerMarker().has_value());
    EXPECT_TRUE(logged(QStringLiteral("silentSelfClean: cleaned 127.0.0.1:%1 (marker=match)").arg(m_port)));
}

TEST_F(ProxySelfCleanTest, LeavesAloneWhatIsAliveForeignOrNotAtOurPort)
{
    struct Case
    {
        const char *name;
        std::function<void(ProxySelfCleanTest &, QTcpServer &)> arrange;
    };
    const std::vector<Case> cases = {
        {"a listener on the port",
         [](ProxySelfCleanTest &t, QTcpServer &server) {
             ASSERT_TRUE(server.listen(QHostAddress::LocalHost, quint16(t.m_port)));
             t.leaveProxy("127.0.0.1", t.m_port);
         }},
        {"a proxy at another host", [](ProxySelfCleanTest &t, QTcpServer &) { t.leaveProxy("10.20.30.40", t.m_port); }},
        {"a dead loopback port that is not ours",
         [](ProxySelfCleanTest &t, QTcpServer &) { t.leaveProxy("127.0.0.1", int(unusedLoopbackPort())); }},
        {"the core running",
         [](ProxySelfCleanTest &t, QTcpServer &) {
             t.m_container.set(coreStatusProvider, CoreStatus::connected);
             t.leaveProxy("127.0.0.1", t.m_port);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ctl({"reset"}).exitCode, 0);
        m_container.set(coreStatusProvider, CoreStatus::disconnected);
        QTcpServer server;
        c.arrange(*this, server);
        const Json before = state("/network");
        clean();
        EXPECT_EQ(state("/network"), before);
        EXPECT_FALSE(logged(QStringLiteral("silentSelfClean: cleaned")));
    }
}

} // namespace
