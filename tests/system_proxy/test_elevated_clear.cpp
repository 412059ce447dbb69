// The administrator clear of a leftover system proxy and its remembered
// flag, against the networksetup, scutil and osascript stand-ins.

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/memory_preferences.h"
#include "system_proxy/elevated_clear.h"
#include "system_proxy/system_proxy_manager.h"

#include <algorithm>

using namespace bw;
using namespace bw::test;

namespace {

const Json kOurs = {{"server", "127.0.0.1"}, {"port", 7890}, {"enabled", true}, {"auth", false}};
const Json kPac = {{"url", "http://pac.corp.test/proxy.pac"}, {"enabled", true}};

TEST(ElevatedClearScript, QuotesEveryServiceAndLeavesTheAutomaticProxyAlone)
{
    const QString script = buildNetworksetupClearScript({QStringLiteral("Lab's Wi-Fi"), QStringLiteral("Ethernet")});
    QStringList commands = script.split(QStringLiteral(" ; "));
    ASSERT_EQ(commands.takeLast(), QStringLiteral("true"));
    ASSERT_EQ(commands.size(), 6);
    const QString alarm = QStringLiteral("/usr/bin/perl -e 'alarm shift; exec @ARGV' 5 ");
    int labCommands = 0;
    for (const QString &command : commands) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_TRUE(command.startsWith(alarm));
        EXPECT_TRUE(command.endsWith(QStringLiteral(" off")));
        EXPECT_FALSE(command.contains(QStringLiteral("autoproxy")));
        labCommands += command.contains(QStringLiteral(" 'Lab'\\''s Wi-Fi' off")) ? 1 : 0;
    }
    EXPECT_EQ(labCommands, 3);
    EXPECT_TRUE(commands[0].contains(QStringLiteral("-setwebproxystate 'Lab'")));
    EXPECT_TRUE(commands[1].contains(QStringLiteral("-setsecurewebproxystate 'Lab'")));
    EXPECT_TRUE(commands[2].contains(QStringLiteral("-setsocksfirewallproxystate 'Lab'")));
    EXPECT_TRUE(commands[5].contains(QStringLiteral("-setsocksfirewallproxystate 'Ethernet' off")));
}

class ElevatedClearTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        m_usePrefs.emplace(installedPreferences(), &m_prefs);
        setAppLogListSink([this](const Log &l) { m_lines.append(l.payload); });
        Json lab = serviceRecord("Lab's Wi-Fi", "en0");
        for (const char *kind : {"web", "secure", "socks"})
            lab[kind] = kOurs;
        lab["autoProxy"] = kPac;
        set("/network/services", Json::array({lab, serviceRecord("Ethernet", "en1")}));
        set("/network/adminRequired/proxyState", true);
    }
    void TearDown() override
    {
        setAppLogListSink({});
        m_usePrefs.reset();
        MacosToolsTest::TearDown();
    }
    bool logged(const QString &part) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &l) { return l.contains(part); });
    }
    std::vector<Json> calls(const char *tool) const
    {
        std::vector<Json> out;
        for (const Json &call : invocations())
            if (call["tool"] == tool)
                out.push_back(call);
        return out;
    }

    MemoryPreferences m_prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePrefs;
    QStringList m_lines;
};

TEST_F(ElevatedClearTest, AnAuthorisedClearSwitchesEveryProxyOffAndKeepsThePac)
{
    set("/osascript/mode", "authorize");
    EXPECT_TRUE(runTask(elevatedClearSystemProxy(), 30000));
    const Json lab = state("/network/services/0");
    for (const char *kind : {"web", "secure", "socks"})
        EXPECT_EQ(lab[kind]["enabled"], false) << kind;
    EXPECT_EQ(lab["autoProxy"], kPac);
    EXPECT_TRUE(logged(QStringLiteral("[proxy] elevated-clear confirmed cleared")));

    const std::vector<Json> prompts = calls("osascript");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(QString::fromStdString(prompts[0]["body"].get<std::string>()).contains(QStringLiteral("autoproxy")));
    int labWrites = 0;
    for (const Json &call : calls("networksetup")) {
        EXPECT_NE(call["argv"][0], "-setautoproxystate");
        if (call["elevated"] == true && call["argv"].size() == 3 && call["argv"][1] == "Lab's Wi-Fi") {
            EXPECT_EQ(call["argv"][2], "off");
            ++labWrites;
        }
    }
    EXPECT_EQ(labWrites, 3);
}

TEST_F(ElevatedClearTest, EveryFailureAnswersFalse)
{
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(1500));
    struct Row
    {
        const char *name;
        const char *mode;
        QString logLine;
    };
    const Row rows[] = {
        {"the prompt is cancelled", "cancel",
         QStringLiteral("[proxy] elevated-clear not authorized (cancelled=true osascriptExit=1)")},
        {"the prompt hangs", "hang", QStringLiteral("[proxy] elevated-clear not authorized (cancelled=false osascriptExit=-1)")},
        {"authorised, but the read-back still shows our proxy", "noop",
         QStringLiteral("[proxy] elevated-clear authorized-but-still-NOT-cleared")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        set("/osascript/mode", row.mode);
        m_lines.clear();
        EXPECT_FALSE(runTask(elevatedClearSystemProxy(), 30000));
        EXPECT_TRUE(logged(row.logLine)) << m_lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(state("/network/services/0/web"), kOurs);
    }
}

TEST_F(ElevatedClearTest, NoServicesMeansNoPrompt)
{
    set("/network/services", Json::array());
    const ElevatedRunResult r = runTask(runElevatedClear(), 30000);
    EXPECT_EQ(r.outcome, ElevatedRunOutcome::failed);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(logged(QStringLiteral("[elevated-proxy] clear: no network services enumerated")));
    EXPECT_FALSE(runTask(elevatedClearSystemProxy(), 30000));
    EXPECT_TRUE(calls("osascript").empty());
}

TEST_F(ElevatedClearTest, TheRememberedLeftoverNeverThrows)
{
    EXPECT_FALSE(getMacosSystemProxyResidual());
    setMacosSystemProxyResidual(true);
    EXPECT_TRUE(getMacosSystemProxyResidual());
    m_prefs.refuseWrites(true);
    setMacosSystemProxyResidual(false);
    EXPECT_TRUE(logged(QStringLiteral("[macos-residual] setMacosSystemProxyResidual(false) failed: prefs flush returned false")));
    EXPECT_TRUE(getMacosSystemProxyResidual());
    m_prefs.refuseWrites(false);
    ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kMacosSystemProxyResidualKey), QStringLiteral("garbage")));
    EXPECT_FALSE(getMacosSystemProxyResidual());
}

} // namespace
