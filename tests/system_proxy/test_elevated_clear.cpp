// The administrator clear of a leftover system proxy and its remembered
// flag, against the networksetup, scutil and osascript stand-ins.

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "standins/test_macos_fixture.h"
#include "support/memory_preferences.h"
#include "system_proxy/elevated_clear.h"
#include "system_proxy/kept_service_settings.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/system_proxy_manager.h"
#include "system_proxy/system_proxy_plugin.h"

#include <algorithm>

using namespace bw;
using namespace bw::test;

namespace {

// The setting a service holds while connected on local port 7890. The tests use it both to plant a
// leftover and to recognise one.
const Json kOurs = {{"server", "127.0.0.1"}, {"port", 7890}, {"enabled", true}, {"auth", false}};
const Json kPac = {{"url", "http://pac.corp.test/proxy.pac"}, {"enabled", true}};

// Two plans as the ordinary clear would run them, one of a service whose name
// and list would run commands if they reached the shell unquoted.
TEST(ElevatedClearScript, RendersEachPlanQuotedAndSaysWhichWentThrough)
{
    // The apostrophe would end a single-quoted string and $(...) would run a command, so this name
    // breaks any rendering that quotes carelessly.
    const QString lab = QStringLiteral("Lab's $(touch /tmp/x) Wi-Fi");
    const QString ethernet = QStringLiteral("Ethernet");
    const QString off = QStringLiteral("off");
    const ServiceClear first{
        lab,
        {{{QStringLiteral("-setwebproxystate"), lab, off}},
         {{QStringLiteral("-setsecurewebproxy"), lab, QStringLiteral("10.0.0.5"), QStringLiteral("3128")},
          {QStringLiteral("-setsecurewebproxystate"), lab, QStringLiteral("on")}}},
        {QStringLiteral("*.corp.example"), QStringLiteral("it's `id`")},
        true};
    const ServiceClear second{
        ethernet, {{{QStringLiteral("-setsocksfirewallproxystate"), ethernet, off}}}, {QString()}, false};

    const QString tool = alarmedNetworksetup();
    // Perl takes the 5 as its alarm and then becomes the tool given by the remaining arguments. A
    // pending alarm survives exec, so a call that hangs is ended by the signal after 5 seconds.
    ASSERT_TRUE(tool.startsWith(QStringLiteral("/usr/bin/perl -e 'alarm shift; exec @ARGV' 5 ")));
    // Inside single quotes the shell expands nothing. An apostrophe closes the string, follows as
    // \' and opens it again, so Lab's becomes 'Lab'\''s.
    const QString q = QStringLiteral("'Lab'\\''s $(touch /tmp/x) Wi-Fi'");
    // The tool's own output is thrown away so that only the cleared lines reach the reader. A
    // failing command sets the flag, but the commands after it still run.
    const QString tail = QStringLiteral(" >/dev/null || failed=1");
    // Each plan resets the flag and prints its zero-based index only if all its commands
    // succeeded. The closing true keeps the exit code at 0 when the last plan failed, so a partial
    // failure shows in the output and not as a failed script.
    const QStringList expected = {
        QStringLiteral("failed=0"),
        tool + QStringLiteral("-setwebproxystate ") + q + QStringLiteral(" 'off'") + tail,
        tool + QStringLiteral("-setsecurewebproxy ") + q + QStringLiteral(" '10.0.0.5' '3128'") + tail,
        tool + QStringLiteral("-setsecurewebproxystate ") + q + QStringLiteral(" 'on'") + tail,
        tool + QStringLiteral("-setproxybypassdomains ") + q + QStringLiteral(" '*.corp.example' 'it'\\''s `id`'") +
            tail,
        QStringLiteral("[ \"$failed\" = 0 ] && echo cleared 0"),
        QStringLiteral("failed=0"),
        tool + QStringLiteral("-setsocksfirewallproxystate 'Ethernet' 'off'") + tail,
        tool + QStringLiteral("-setproxybypassdomains 'Ethernet' ''") + tail,
        QStringLiteral("[ \"$failed\" = 0 ] && echo cleared 1"),
        QStringLiteral("true"),
    };
    EXPECT_EQ(buildNetworksetupClearScript({first, second}).split(QStringLiteral(" ; ")), expected);

    // AppleScript hands the script's line breaks back as carriage returns.
    struct Row
    {
        const char *output;
        QList<qsizetype> cleared;
    };
    // Indexes come back in the order printed, and a missing one means that plan did not go
    // through. In the last row nothing counts: x is no number, -1 is negative, and the other two
    // lines have text after or before the expected form.
    const Row rows[] = {
        {"cleared 0\rcleared 2\r", {0, 2}},
        {"cleared 1\ncleared 0\n", {1, 0}},
        {"", {}},
        {"cleared x\ncleared -1\ncleared 1 is not a recognized network service.\nnot cleared 3", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(clearedPlansOf(QString::fromLatin1(row.output)), row.cleared);
    }
}

// Fixture with a leftover on one service only: Lab's Wi-Fi has all three proxies pointing at us
// and a PAC of its own, while Ethernet keeps the record's defaults. Changing a proxy's state needs
// administrator rights.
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
        // The override goes before the base class is torn down and before m_prefs, which it points
        // at, is destroyed.
        m_usePrefs.reset();
        MacosToolsTest::TearDown();
    }
    bool logged(const QString &part) const
    {
        // Looks for part of a line, so expected texts can leave out the prefix and any details
        // that follow.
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
    // The PAC is the user's own and must come through unchanged, still enabled.
    EXPECT_EQ(lab["autoProxy"], kPac);
    EXPECT_TRUE(logged(QStringLiteral("[proxy] elevated-clear confirmed cleared")));

    const std::vector<Json> prompts = calls("osascript");
    // One prompt has to cover the whole clear, however many commands it takes.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(QString::fromStdString(prompts[0]["body"].get<std::string>()).contains(QStringLiteral("autoproxy")));
    int labStates = 0;
    for (const Json &call : calls("networksetup")) {
        // Checked for calls with and without elevation, so no path may touch the PAC switch.
        EXPECT_NE(call["argv"][0], "-setautoproxystate");
        const std::string flag = call["argv"][0].get<std::string>();
        // Picks the elevated calls that switch a proxy on or off by their ending, as in
        // -setwebproxystate. The size check comes first because size() - 5 is unsigned and would
        // wrap around for a shorter flag.
        if (call["elevated"] == true && flag.size() > 5 && flag.compare(flag.size() - 5, 5, "state") == 0) {
            EXPECT_EQ(call["argv"][1], "Lab's Wi-Fi");
            EXPECT_EQ(call["argv"][2], "off");
            ++labStates;
        }
    }
    // One call each for web, secure and socks. Ethernet holds no proxy of ours, so any switch sent
    // to it would fail the name check above.
    EXPECT_EQ(labStates, 3);
}

TEST_F(ElevatedClearTest, EveryFailureAnswersFalse)
{
    // Shortens the wait for the administrator shell so that the hanging prompt is given up soon.
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(1500));
    struct Row
    {
        const char *name;
        const char *mode;
        QString logLine;
    };
    // A cancelled prompt ends with exit code 1 and is recognised as cancelled, while a hanging one
    // reports -1 and is not. In the last row the script is authorised but changes nothing, so only
    // reading the settings back reveals the failure.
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
        // The proxy is still ours after each failure, which also gives the next row the same
        // starting point.
        EXPECT_EQ(state("/network/services/0/web"), kOurs);
    }
}

TEST_F(ElevatedClearTest, NoServicesMeansNoPrompt)
{
    set("/network/services", Json::array());
    // Called directly because elevatedClearSystemProxy reduces the result to a bool and hides the
    // outcome and exit code.
    const ElevatedRunResult r = runTask(runElevatedClear(), 30000);
    EXPECT_EQ(r.outcome, ElevatedRunOutcome::failed);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(logged(QStringLiteral("[elevated-proxy] clear: no network services enumerated")));
    EXPECT_FALSE(runTask(elevatedClearSystemProxy(), 30000));
    // Covers both calls above: with no service to clear, the user is never asked for a password.
    EXPECT_TRUE(calls("osascript").empty());
}

TEST_F(ElevatedClearTest, TheRememberedLeftoverNeverThrows)
{
    // With nothing stored yet, the flag reads as false.
    EXPECT_FALSE(getMacosSystemProxyResidual());
    setMacosSystemProxyResidual(true);
    EXPECT_TRUE(getMacosSystemProxyResidual());
    m_prefs.refuseWrites(true);
    // The refused write is logged and not thrown, and the earlier true stays readable.
    setMacosSystemProxyResidual(false);
    EXPECT_TRUE(logged(QStringLiteral("[macos-residual] setMacosSystemProxyResidual(false) failed: prefs flush returned false")));
    EXPECT_TRUE(getMacosSystemProxyResidual());
    m_prefs.refuseWrites(false);
    // Text stored under the key of a bool must read as false instead of failing.
    ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kMacosSystemProxyResidualKey), QStringLiteral("garbage")));
    EXPECT_FALSE(getMacosSystemProxyResidual());
}

// Connected where every later change needs rights: the first service holds
// the user's own proxies switched off and own list under a name the shell
// must never read as code, the second another program's proxies and list.
// The ordinary clear is refused, and each try of the administrator's puts
// back what it can and forgets only what is all back.
class ElevatedClearAfterConnectTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        // A plugin object of its own for each test, so a clearNeedsAdmin left by an earlier one
        // cannot leak in.
        m_plugin.emplace(installedSystemProxyPlugin(), &m_fresh);
        setAppLogListSink([this](const Log &l) { m_lines.append(l.payload); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        m_plugin.reset();
        MacosToolsTest::TearDown();
    }
    bool logged(const QString &part) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &l) { return l.contains(part); });
    }
    Json kept() const
    {
        // The kept settings are one JSON object with service names as keys. A missing preference
        // reads as an empty object, so contains simply answers false.
        return Json::parse(m_prefs.getString(QString::fromLatin1(kProxyOwnerBypassKey)).value_or("{}").toStdString());
    }

    SystemProxyPlugin m_fresh;
    std::optional<ScopedOverride<SystemProxyPlugin *>> m_plugin;
    MemoryPreferences m_prefs;
    // Set up with the fixture itself, before SetUp runs, and declared after m_prefs because it
    // takes that member's address.
    const ScopedOverride<Preferences *> m_usePrefs{installedPreferences(), &m_prefs};
    QStringList m_lines;
};

TEST_F(ElevatedClearAfterConnectTest, EachServiceGetsBackWhatConnectTook)
{
    // The first service's name carries a command that would create this file. The last check of
    // the test finds it if the name ever ran.
    const std::string marker = statePath(QStringLiteral("ran")).toStdString();
    const std::string lab = "Lab's $(touch " + marker + ") Wi-Fi";
    Json first = serviceRecord(lab, "en0");
    for (const char *kind : {"web", "secure", "socks"}) {
        first[kind] = proxyAt("192.168.1.10", 8080);
        // The address is kept although the proxy is off, so a correct restore has to bring back
        // both the server and the disabled state.
        first[kind]["enabled"] = false;
    }
    first["bypass"] = {"*.home.example", "printer's"};
    Json second = serviceRecord("Thunderbolt Bridge", "bridge0");
    for (const char *kind : {"web", "secure", "socks"})
        second[kind] = proxyAt("10.0.0.5", 3128);
    second["bypass"] = {"*.corp.example", "intranet"};
    set("/network/services", Json::array({first, second}));
    // Compared as a whole at the end, so every setting of both services has to return, not just
    // the proxies.
    const Json before = state("/network/services");

    // Connecting happens before any change needs rights. Were the loop below run first, the
    // connect would be refused and there would be nothing to put back.
    ASSERT_TRUE(runTask(systemProxyPlugin().applySystemProxyDirect(7890, withDefaultBypassDomains({})), 30000));
    for (const char *admin : {"proxyServer", "proxyState", "bypass"})
        set((std::string("/network/adminRequired/") + admin).c_str(), true);
    // The ordinary clear is refused and records in clearNeedsAdmin that the administrator's clear
    // is needed.
    EXPECT_FALSE(runTask(clearAllSystemProxies(7890), 30000));
    EXPECT_TRUE(m_fresh.clearNeedsAdmin);
    const Json connected = state("/network/services");
    ASSERT_EQ(connected[1]["secure"], kOurs);

    // The prompt is cancelled: nothing changes, and everything stays kept.
    set("/osascript/mode", "cancel");
    EXPECT_FALSE(runTask(elevatedClearSystemProxy(), 30000));
    EXPECT_EQ(state("/network/services"), connected);
    EXPECT_TRUE(kept().contains(lab));
    EXPECT_TRUE(kept().contains("Thunderbolt Bridge"));

    // Authorised, but putting back the second service's secure web server
    // fails: the first is all back and forgotten, the second stays kept.
    set("/osascript/mode", "authorize");
    // Only the elevated call for the second service's secure web server fails. The script carries
    // on after a failure and judges each service separately, so the first can still finish.
    addFault({{"tool", "networksetup"},
              {"args", {"-setsecurewebproxy", "Thunderbolt Bridge", "**"}},
              {"elevated", true},
              {"exit", 1}});
    // The answer is false although the first service is fully restored, because the second is not.
    EXPECT_FALSE(runTask(elevatedClearSystemProxy(), 30000));
    EXPECT_EQ(state("/network/services/0"), before[0]);
    EXPECT_FALSE(kept().contains(lab));
    EXPECT_TRUE(kept().contains("Thunderbolt Bridge"));
    EXPECT_TRUE(logged(QStringLiteral("[elevated-proxy] clear: not every command went through on Thunderbolt Bridge")));

    // The next try puts back the rest.
    set("/faults", Json::array());
    // Only the second service is still kept, so this try must finish it without disturbing the
    // first.
    EXPECT_TRUE(runTask(elevatedClearSystemProxy(), 30000));
    EXPECT_EQ(state("/network/services"), before);
    // Once the last service is back the preference itself is gone, not left behind as an empty
    // object.
    EXPECT_FALSE(m_prefs.getString(QString::fromLatin1(kProxyOwnerBypassKey))) << "nothing is left kept";
    EXPECT_TRUE(logged(QStringLiteral("[proxy] elevated-clear confirmed cleared")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker))) << "a service name ran as a command";
}

} // namespace
