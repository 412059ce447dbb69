/*
 * Exercises the steps below the manager on simulated macOS tools: writing our proxy directly or as
 * administrator, clearing it, and reading back whether either took effect. A direct write goes
 * through the installed plugin, which returns a result and leaves its failures, applied flags and
 * need for rights in its fields. Before writing, it keeps each service's own settings in the
 * preferences, and the clear restores from there. Resetting the simulated machine leaves those
 * preferences alone, so tests that reuse them remove the kept record themselves.
 */
#include "models/records/app_log.h"
#include "platform/replaceable.h"
#include "standins/test_macos_fixture.h"
#include "system_proxy/admin_shell.h"
#include "system_proxy/kept_service_settings.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/system_proxy_plugin.h"
#include "system_proxy/unfinished_write.h"
#include "support/memory_preferences.h"

#include <QElapsedTimer>

#include <functional>

using namespace bw;
using namespace bw::test;

namespace {

// The whole record a service holds for one proxy kind after a write for port 7890.
const Json kOurs = {{"server", "127.0.0.1"}, {"port", 7890}, {"enabled", true}, {"auth", false}};

// The ten patterns "172.2*" is written as.
Json expandedPrivateRange()
{
    Json out = Json::array();
    // Gives "172.20.*" up to "172.29.*". As a plain wildcard "172.2*" would also match 172.2.x.x
    // and 172.200.x.x, which lie outside the private 172.16 to 172.31 range.
    for (int i = 20; i <= 29; ++i)
        out.push_back("172." + std::to_string(i) + ".*");
    return out;
}

// True when part stands in list as one unbroken run. Entries that are all present but scattered or
// reordered do not count.
bool holdsInOrder(const Json &list, const Json &part)
{
    const auto &v = list.get_ref<const Json::array_t &>();
    // Adding part.size() to i, rather than subtracting it from the unsigned list size, keeps the
    // bound right when part is the longer one: the loop is then skipped and the result is false.
    // With 12 entries and a part of 10, i takes 0, 1 and 2.
    for (size_t i = 0; i + part.size() <= v.size(); ++i)
        if (std::equal(part.begin(), part.end(), v.begin() + long(i)))
            return true;
    return false;
}

class SystemProxyWriteTest : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        m_plugin.emplace(installedSystemProxyPlugin(), &m_fresh);
    }
    void TearDown() override
    {
        m_plugin.reset();
        MacosToolsTest::TearDown();
    }

    // Writes through the installed plugin, which is m_fresh here, so a test reads the details of
    // the last write from m_fresh after this returns.
    bool apply(int port = 7890, const QStringList &bypass = withDefaultBypassDomains({}))
    {
        return runTask(systemProxyPlugin().applySystemProxyDirect(port, bypass), 30000);
    }

    SystemProxyPlugin m_fresh;
    std::optional<ScopedOverride<SystemProxyPlugin *>> m_plugin;
    MemoryPreferences m_prefs;
    // Installed as the fixture is constructed, before SetUp, and declared after m_prefs so that
    // the override is gone before the object it points at.
    const ScopedOverride<Preferences *> m_usePrefs{installedPreferences(), &m_prefs};
};

} // namespace

TEST_F(SystemProxyWriteTest, PutsOurProxyOnEveryEnabledServiceAndLeavesDisabledOnesAlone)
{
    const Json disabledBefore = state("/network/services/2");
    ASSERT_EQ(disabledBefore["enabled"], false);

    EXPECT_TRUE(apply());
    EXPECT_TRUE(m_fresh.httpHttpsApplied);
    EXPECT_TRUE(m_fresh.socksApplied);
    EXPECT_FALSE(m_fresh.setNeedsAdmin);
    EXPECT_TRUE(m_fresh.failures.isEmpty());
    for (const char *service : {"/network/services/0", "/network/services/1"}) {
        SCOPED_TRACE(service);
        const Json s = state(service);
        EXPECT_EQ(s["web"], kOurs);
        EXPECT_EQ(s["secure"], kOurs);
        EXPECT_EQ(s["socks"], kOurs);
        // The built-in list goes out with the private range spelt safely.
        EXPECT_TRUE(holdsInOrder(s["bypass"], expandedPrivateRange()));
        // The short pattern must be replaced, not merely joined by the ten longer ones.
        EXPECT_EQ(std::count(s["bypass"].begin(), s["bypass"].end(), Json("172.2*")), 0);
    }
    EXPECT_EQ(state("/network/services/2"), disabledBefore);
    // The disabled service may not even be read: its name appears as an argument of no call.
    for (const Json &call : invocations())
        for (const Json &arg : call["argv"])
            EXPECT_NE(arg, "Bluetooth PAN");
    // The built-in list itself keeps the short spelling, so the expansion belongs to the write and
    // not to the stored list.
    EXPECT_TRUE(builtInBypassDomains().contains(QStringLiteral("172.2*")));
    EXPECT_TRUE(runTask(isOurProxyApplied(7890)));
}

TEST_F(SystemProxyWriteTest, NoEnabledServiceIsReportedAsAnEmptyListing)
{
    set("/network/services", Json::array({serviceRecord("Bluetooth PAN", "en6", false)}));
    // Set to true beforehand to show that a write which finds no service resets what an earlier
    // one left in these fields.
    m_fresh.httpHttpsApplied = m_fresh.socksApplied = m_fresh.setNeedsAdmin = true;
    EXPECT_FALSE(apply());
    EXPECT_EQ(m_fresh.failures, QStringList{QStringLiteral("enumerate:empty")});
    EXPECT_FALSE(m_fresh.httpHttpsApplied || m_fresh.socksApplied || m_fresh.setNeedsAdmin);
}

TEST_F(SystemProxyWriteTest, FaultRulesGiveTokensFlagsAndRollBack)
{
    struct Row
    {
        const char *name;
        Json fault;
        // The write counts as successful when the web and secure proxies went through, even if
        // SOCKS did not: both SOCKS rows expect true.
        bool result;
        // A token names the step, the service and the exit codes. "server@Wi-Fi=web:0,secure:14"
        // means that setting the servers on Wi-Fi worked for web and was refused for secure; -1
        // stands for a tool that did not finish.
        QStringList failures;
        // Raised by exit code 14. Exit 4 and a hanging tool are failures that more rights are not
        // expected to cure.
        bool needsAdmin;
        // True once some service took the proxy. It stays true while Wi-Fi fails because
        // Thunderbolt Bridge is still written; the SOCKS flag drops in the row where both services
        // refuse the server.
        bool httpApplied;
        bool socksApplied;
        // Whether Wi-Fi's web, secure and SOCKS states end up on.
        bool webOn, secureOn, socksOn;
    };
    const Row rows[] = {
        {"secure server needs admin",
         {{"tool", "networksetup"}, {"args", {"-setsecurewebproxy", "Wi-Fi", "**"}}, {"exit", 14}},
         false,
         {QStringLiteral("server@Wi-Fi=web:0,secure:14")},
         true,
         true,
         true,
         false,
         false,
         false},
        {"web state needs admin",
         {{"tool", "networksetup"}, {"args", {"-setwebproxystate", "Wi-Fi", "on"}}, {"exit", 14}},
         false,
         {QStringLiteral("state@Wi-Fi=web:14,secure:0")},
         true,
         true,
         true,
         false,
         false,
         false},
        {"SOCKS server refused",
         {{"tool", "networksetup"}, {"args", {"-setsocksfirewallproxy", "**"}}, {"exit", 4}},
         true,
         {QStringLiteral("setsocksfirewallproxy@Wi-Fi=4"),
          QStringLiteral("setsocksfirewallproxy@Thunderbolt Bridge=4")},
         false,
         true,
         false,
         true,
         true,
         false},
        {"SOCKS state needs admin",
         {{"tool", "networksetup"}, {"args", {"-setsocksfirewallproxystate", "Wi-Fi", "on"}}, {"exit", 14}},
         true,
         {QStringLiteral("setsocksfirewallproxystate@Wi-Fi=14")},
         true,
         true,
         true,
         true,
         true,
         false},
        {"hanging web server",
         {{"tool", "networksetup"}, {"args", {"-setwebproxy", "Wi-Fi", "**"}}, {"hang", true}},
         false,
         {QStringLiteral("server@Wi-Fi=web:-1,secure:0")},
         false,
         true,
         true,
         false,
         false,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Also drops the fault of the row before, so the rows do not add up.
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        addFault(row.fault);
        EXPECT_EQ(apply(), row.result);
        EXPECT_EQ(m_fresh.failures, row.failures);
        EXPECT_EQ(m_fresh.setNeedsAdmin, row.needsAdmin);
        EXPECT_EQ(m_fresh.httpHttpsApplied, row.httpApplied);
        EXPECT_EQ(m_fresh.socksApplied, row.socksApplied);
        const Json wifi = state("/network/services/0");
        // A web or secure failure rolls the whole service back. In the first row the web server
        // was accepted, yet web, secure and SOCKS all end up off, so Wi-Fi is not left half
        // pointed at the core. A SOCKS failure leaves web and secure on.
        EXPECT_EQ(wifi["web"]["enabled"], row.webOn);
        EXPECT_EQ(wifi["secure"]["enabled"], row.secureOn);
        EXPECT_EQ(wifi["socks"]["enabled"], row.socksOn);
        // The other service is written as usual.
        EXPECT_EQ(state("/network/services/1/web"), kOurs);
    }
}

TEST_F(SystemProxyWriteTest, OddServiceNamesStayOneArgumentEverywhere)
{
    // Holds an apostrophe, double quotes, a backslash, a command substitution, a semicolon and
    // backticks, so a name that went through a shell unquoted would be split or run.
    const std::string odd = "Lab's \"Wi-Fi\" \\ $(touch x) ; `id`";
    set("/network/services", Json::array({serviceRecord(odd, "en0")}));
    EXPECT_TRUE(apply());
    EXPECT_EQ(state("/network/services/0/web"), kOurs);
    // Without it the loop would pass on a log that holds no call naming a service. The listing
    // command is left out because it takes no service.
    bool seen = false;
    for (const Json &call : invocations())
        if (call["tool"] == "networksetup" && call["argv"].size() > 1 && call["argv"][0] != "-listallnetworkservices") {
            EXPECT_EQ(call["argv"][1], odd);
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_F(SystemProxyWriteTest, ElevatedWriteQuotesEveryOutsideValue)
{
    const std::string odd = "Lab's \"Wi-Fi\" \\ $(id)";
    set("/network/services", Json::array({serviceRecord(odd, "en0"), serviceRecord("Off", "en6", false)}));
    set("/network/adminRequired/proxyServer", true);
    set("/osascript/mode", "authorize");
    const QStringList bypass = withDefaultBypassDomains({QStringLiteral("it's.example"), QStringLiteral("a b")});

    // The simulated machine demands administrator rights for the server commands, so the direct
    // write fails and reports that need; the elevated one below then does the same job.
    EXPECT_FALSE(apply(7890, bypass));
    EXPECT_TRUE(m_fresh.setNeedsAdmin);

    const ElevatedRunResult r = runTask(setSystemProxyElevated(bypass, 7890), 30000);
    EXPECT_EQ(r.outcome, ElevatedRunOutcome::ok);
    EXPECT_EQ(r.exitCode, 0);
    const Json s = state("/network/services/0");
    EXPECT_EQ(s["web"], kOurs);
    EXPECT_EQ(s["secure"], kOurs);
    // The user's own entries go ahead of the built-in ones and keep their order. The entry with a
    // space arrives as one pattern, not two.
    EXPECT_EQ(s["bypass"][0], "it's.example");
    EXPECT_EQ(s["bypass"][1], "a b");
    EXPECT_TRUE(holdsInOrder(s["bypass"], expandedPrivateRange()));
    EXPECT_EQ(std::count(s["bypass"].begin(), s["bypass"].end(), Json("172.2*")), 0);

    // The script as osascript was handed it: decoded once, every outside value
    // single-quoted.
    const std::vector<Json> log = invocations();
    // The log is copied into a local first, because the iterator found here is used by the checks
    // further down.
    const auto call = std::find_if(log.begin(), log.end(), [](const Json &j) { return j["tool"] == "osascript"; });
    ASSERT_NE(call, log.end());
    const QString script = QString::fromStdString((*call)["argv"][1].get<std::string>());
    EXPECT_TRUE(script.startsWith(QStringLiteral("do shell script \"")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("\" with administrator privileges")));
    const QString body = QString::fromStdString((*call)["body"].get<std::string>());
    const QString q = shellSingleQuote(QString::fromStdString(odd));
    // Inside single quotes the shell leaves everything but the quote itself alone. The apostrophe
    // therefore closes the string, follows as an escaped quote and opens a new string, while the
    // double quotes, the backslash and the dollar sign pass unchanged.
    EXPECT_EQ(q, QStringLiteral("'Lab'\\''s \"Wi-Fi\" \\ $(id)'"));
    // Looks for the quoted name between spaces, so a use of it that was unquoted or glued to a
    // neighbour would bring the count below seven.
    EXPECT_EQ(body.count(QStringLiteral(" ") + q + QStringLiteral(" ")), 7);
    EXPECT_TRUE(body.contains(QStringLiteral(" 'it'\\''s.example' 'a b' ")));
    EXPECT_TRUE(body.contains(QStringLiteral(" '172.29.*' ")));
    // The disabled service is called "Off". The search is case-sensitive, so a lower-case off in a
    // command would not be mistaken for it.
    EXPECT_FALSE(body.contains(QStringLiteral("Off")));
    // The closing true gives the script exit code 0 whatever the commands before it returned. The
    // exit code thus says that the script ran, not that the proxy is set, which is why
    // elevatedReapply reads back.
    EXPECT_TRUE(body.endsWith(QStringLiteral(" ; true")));
}

TEST_F(SystemProxyWriteTest, ElevatedOutcomesAndRefusedPorts)
{
    struct Row
    {
        const char *mode;
        ElevatedRunOutcome outcome;
        int code;
    };
    // Shortens the wait for the administrator shell to 1500 ms, so the hanging row ends soon, with
    // -1 in place of an exit code.
    const ScopedOverride shortLimit(adminShellLimitOverride(), qint64(1500));
    // A cancelled prompt and a failed script both exit with 1, so the outcome has to tell them
    // apart by something other than the code.
    for (const Row &row : {Row{"cancel", ElevatedRunOutcome::userCancelled, 1},
                           Row{"fail", ElevatedRunOutcome::failed, 1}, Row{"hang", ElevatedRunOutcome::failed, -1}}) {
        SCOPED_TRACE(row.mode);
        set("/osascript/mode", row.mode);
        const ElevatedRunResult r = runTask(setSystemProxyElevated({}, 7890), 20000);
        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_EQ(r.exitCode, row.code);
        EXPECT_EQ(state("/network/services/0/web/enabled"), false);
    }
    ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
    // Port 0 and 70000 lie on either side of the valid range 1 to 65535. They are refused before
    // any tool starts, as the empty log shows, so the user gets no password prompt for them.
    for (const int port : {0, 70000}) {
        const ElevatedRunResult r = runTask(setSystemProxyElevated({}, port));
        EXPECT_EQ(r.outcome, ElevatedRunOutcome::failed);
        EXPECT_EQ(r.exitCode, -1);
    }
    EXPECT_TRUE(invocations().empty());

    set("/osascript/mode", "cancel");
    const ProxyWriteOutcome o = runTask(elevatedReapply({}, 7890), 20000);
    // A cancelled prompt wrote nothing, so it must not look like a write that merely failed to
    // verify: wrote is false along with the rest.
    EXPECT_FALSE(o.ok || o.wrote || o.verified || o.wedged || o.shadowedByAutoConfig);
}

TEST_F(SystemProxyWriteTest, ElevatedReapplyReadsBack)
{
    set("/osascript/mode", "authorize");
    ProxyWriteOutcome o = runTask(elevatedReapply(withDefaultBypassDomains({}), 7890), 30000);
    EXPECT_TRUE(o.ok && o.wrote && o.verified);
    EXPECT_FALSE(o.shadowedByAutoConfig);

    set("/network/services/0/autoDiscovery", true);
    o = runTask(elevatedReapply({}, 7890), 30000);
    // The write itself went through, but automatic discovery takes precedence over it, so the
    // outcome is written and shadowed, not ok.
    EXPECT_TRUE(o.wrote);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.shadowedByAutoConfig);

    set("/osascript/mode", "noop");
    // The prompt succeeds but changes nothing, and the machine still holds port 7890 while 7891
    // was asked for. Discovery is still on from the case before, yet the wrong port decides: the
    // outcome is unverified and not shadowed.
    o = runTask(elevatedReapply({}, 7891), 30000);
    EXPECT_TRUE(o.wrote);
    EXPECT_FALSE(o.ok || o.verified || o.shadowedByAutoConfig);
}

TEST_F(SystemProxyWriteTest, ClearLeavesTheAutomaticProxyAsItWas)
{
    const Json pac = {{"url", "http://pac.example.test/p.pac"}, {"enabled", true}};
    set("/network/services/0/autoProxy", pac);
    const Json bypassBefore = state("/network/services/0/bypass");
    ASSERT_TRUE(apply());
    // Shows that the confirmation can fail, so the later true is down to the clear.
    EXPECT_FALSE(runTask(confirmSystemProxyCleared(), 15000));

    EXPECT_TRUE(runTask(clearAllSystemProxies(), 30000));
    EXPECT_FALSE(m_fresh.clearNeedsAdmin);
    const Json wifi = state("/network/services/0");
    EXPECT_EQ(wifi["autoProxy"], pac);
    for (const char *kind : {"web", "secure", "socks"})
        EXPECT_EQ(wifi[kind]["enabled"], false) << kind;
    EXPECT_EQ(wifi["bypass"], bypassBefore);
    EXPECT_TRUE(runTask(confirmSystemProxyCleared(), 15000));
    // Comparing the final state would miss an automatic proxy switched off and on again; the log
    // shows that its state was not written at all.
    for (const Json &call : invocations())
        EXPECT_NE(call["argv"][0], "-setautoproxystate");

    const SystemProxySnapshot snapshot = runTask(readSystemProxySnapshotSafe(), 15000);
    EXPECT_EQ(snapshot.autoProxyUrl, QStringLiteral("http://pac.example.test/p.pac"));
    // The snapshot reports the automatic configuration in a field of its own, so the URL is
    // present while the list of proxy settings is empty.
    EXPECT_TRUE(snapshot.settings.isEmpty());
}

// Wi-Fi holds our proxy, Thunderbolt Bridge another program's: every clear
// (the stop's, the exit's, the start-up self-clean's, the administrator's)
// switches off ours and leaves the other service exactly as it was.
TEST_F(SystemProxyWriteTest, ClearTouchesOnlyTheServicesWithOurProxy)
{
    // Used twice, since the first clear switches off what the second part of the test needs.
    const auto leaveBoth = [] {
        set("/network/services/0/web", proxyAt("127.0.0.1", 7890));
        set("/network/services/0/secure", proxyAt("127.0.0.1", 7890));
        set("/network/services/1/web", proxyAt("10.0.0.5", 3128));
        set("/network/services/1/secure", proxyAt("10.0.0.5", 3128));
        set("/network/services/1/bypass", Json::array({"*.corp.example"}));
    };
    leaveBoth();
    const Json theirs = state("/network/services/1");
    ASSERT_EQ(theirs["name"], "Thunderbolt Bridge");

    EXPECT_TRUE(runTask(clearAllSystemProxies(7890), 30000));
    for (const char *kind : {"web", "secure", "socks"})
        EXPECT_EQ(state("/network/services/0")[kind]["enabled"], false) << kind;
    EXPECT_EQ(state("/network/services/1"), theirs);
    // Reading the other service is allowed and needed to tell whose proxy it holds. What must not
    // happen is a write to it, even one that would put back the same value.
    for (const Json &call : invocations())
        if (call["argv"][0].get<std::string>().rfind("-set", 0) == 0)
            EXPECT_NE(call["argv"][1], "Thunderbolt Bridge") << call.dump();
    // Another program's proxy is still switched on at this point. Given our port, the confirmation
    // asks whether ours is gone, not whether the machine has no proxy.
    EXPECT_TRUE(runTask(confirmSystemProxyCleared(7890), 15000)) << "another program's proxy is not ours to confirm";

    // The administrator's clear names only the services with our proxy.
    leaveBoth();
    const QStringList ours =
        runTask(servicesWithOurProxy({QStringLiteral("Wi-Fi"), QStringLiteral("Thunderbolt Bridge")}, 7890), 30000);
    EXPECT_EQ(ours, QStringList{QStringLiteral("Wi-Fi")});
}

// The user's own list (or the system's default) comes back once we clear
// ours; a second connect does not take our list for theirs.
TEST_F(SystemProxyWriteTest, TheServicesOwnBypassListComesBackAfterAConnectAndAClear)
{
    const Json wifiList = {"*.local", "169.254/16"};
    const Json bridgeList = {"*.corp.example", "intranet"};
    set("/network/services/0/bypass", wifiList);
    set("/network/services/1/bypass", bridgeList);

    ASSERT_TRUE(apply());
    // By now the services hold our own list. Keeping what is found here would replace the user's
    // list in the record, and the clear would then restore ours.
    ASSERT_TRUE(apply()) << "a reapply while ours is set";
    EXPECT_NE(state("/network/services/0/bypass"), wifiList);
    EXPECT_TRUE(runTask(clearAllSystemProxies(7890), 30000));
    EXPECT_EQ(state("/network/services/0/bypass"), wifiList);
    EXPECT_EQ(state("/network/services/1/bypass"), bridgeList);
    // A record left behind could be put back by a later clear, over a list the user has changed
    // since.
    EXPECT_FALSE(m_prefs.getString(QString::fromLatin1(kProxyOwnerBypassKey))) << "nothing is left kept";

    // Nothing kept (a marker of an older version): the clear empties the
    // list as it always did.
    ASSERT_TRUE(apply());
    // The removal has to succeed: it shows that this second connect kept a record again after the
    // first clear had used up the earlier one.
    ASSERT_TRUE(m_prefs.remove(QString::fromLatin1(kProxyOwnerBypassKey)));
    EXPECT_TRUE(runTask(clearAllSystemProxies(7890), 30000));
    EXPECT_EQ(state("/network/services/0/bypass"), Json::array());
}

// Thunderbolt Bridge holds another program's proxies (and its own list)
// when we connect: the write points it at the core, and the clear puts back
// exactly what it held, however far the write got.
TEST_F(SystemProxyWriteTest, AnotherProgramsProxyThatTheWriteReplacedComesBackOnTheClear)
{
    const char *bridge = "/network/services/1";
    // The server stays recorded even for a proxy that is switched off, so a disabled one must come
    // back with its server and port and still be off.
    const auto theirs = [](bool enabled) {
        Json p = proxyAt("10.0.0.5", 3128);
        p["enabled"] = enabled;
        return p;
    };
    // Replaces the entry of one service and leaves the others as the write stored them.
    const auto keptRecordBecomes = [this](const Json &record) {
        Json all = Json::parse(m_prefs.getString(QString::fromLatin1(kProxyOwnerBypassKey)).value_or("{}").toStdString());
        all["Thunderbolt Bridge"] = record;
        ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kProxyOwnerBypassKey), QString::fromStdString(all.dump())));
    };
    struct Row
    {
        const char *name;
        Json fault;
        // Done to the kept record between the write and the clear.
        std::function<void()> afterWrite;
        // The proxies come back; else they are switched off.
        bool restored;
    };
    // A plain list is the older shape of a record and holds no proxies. In the damaged one
    // "enabled" is a string where a boolean belongs. In both rows the bypass list can still be
    // used and comes back, while the proxies are switched off for want of something to restore.
    const Row rows[] = {
        {"a connect and a disconnect", nullptr, {}, true},
        {"a write refused half-way",
         {{"tool", "networksetup"}, {"args", {"-setsecurewebproxy", "Thunderbolt Bridge", "**"}}, {"exit", 14}},
         {},
         true},
        {"a record of an older version", nullptr, [&] { keptRecordBecomes({"*.corp.example", "intranet"}); }, false},
        {"a damaged record",
         nullptr,
         [&] {
             keptRecordBecomes({{"bypass", {"*.corp.example", "intranet"}},
                                {"proxies", {{"web", {{"enabled", "yes"}}}}}});
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        // The machine's reset does not reach the preferences, so a record left by the row before
        // would otherwise pass for this row's settings.
        ASSERT_TRUE(m_prefs.remove(QString::fromLatin1(kProxyOwnerBypassKey)));
        set((std::string(bridge) + "/web").c_str(), theirs(false));
        set((std::string(bridge) + "/secure").c_str(), theirs(true));
        set((std::string(bridge) + "/socks").c_str(), theirs(true));
        set((std::string(bridge) + "/bypass").c_str(), Json::array({"*.corp.example", "intranet"}));
        // Web is off and secure and SOCKS are on here, so comparing the whole service also catches
        // a restore that switches all three on.
        const Json before = state(bridge);
        if (!row.fault.is_null())
            addFault(row.fault);

        (void)apply();
        if (row.fault.is_null()) {
            EXPECT_EQ(state(bridge)["secure"], kOurs);
            ASSERT_TRUE(apply()) << "a reapply does not take ours for theirs";
        }
        if (row.afterWrite)
            row.afterWrite();
        set("/faults", Json::array());
        (void)runTask(clearAllSystemProxies(7890), 30000);

        const Json after = state(bridge);
        EXPECT_EQ(after["bypass"], before["bypass"]);
        if (row.restored) {
            // The whole service must match, which covers the server and port of the web proxy that
            // was off all along.
            EXPECT_EQ(after, before);
            EXPECT_FALSE(m_prefs.getString(QString::fromLatin1(kProxyOwnerBypassKey))) << "nothing is left kept";
        } else {
            for (const char *kind : {"web", "secure", "socks"})
                EXPECT_EQ(after[kind]["enabled"], false) << kind;
        }
        EXPECT_TRUE(runTask(confirmSystemProxyCleared(7890), 15000));
    }
}

// The second service holds another program's proxies when a read of its web
// proxy fails right before our write. Tried again, the read keeps what was
// there; failing twice, it keeps nothing for that kind, and the clear leaves
// that kind as it finds it, switching off only a proxy of ours there.
TEST_F(SystemProxyWriteTest, AReadThatFailsBeforeTheWriteLosesNothing)
{
    const char *bridge = "/network/services/1";
    const Json theirs = proxyAt("10.0.0.5", 3128);
    // The exact log line expected when both reads fail. It is counted per row, so a first failure
    // that the second read makes good must not log it.
    const QString failedTwice =
        QStringLiteral("[proxy] keep: -getwebproxy of 'Thunderbolt Bridge' failed twice before our write");
    struct Row
    {
        const char *name;
        // 0: the read fails every time.
        int failures;
        // The fault is lifted between the write and the clear.
        bool liftedBeforeClear;
        // The other program sets its web proxy again after our write, as
        // such programs do when they find theirs gone.
        bool theirsBackAfterWrite;
        Json webAfterClear;
    };
    // Switching a proxy off leaves its server and port in place, so ours stays visible after the
    // clear with enabled set to false.
    Json oursOff = kOurs;
    oursOff["enabled"] = false;
    const Row rows[] = {
        {"a read that fails once", 1, false, false, theirs},
        {"a read that keeps failing, theirs set again", 0, false, true, theirs},
        {"a read that fails until the clear, ours there", 0, true, false, oursOff},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        (void)m_prefs.remove(QString::fromLatin1(kProxyOwnerBypassKey));
        QStringList lines;
        // The sink refers to this row's lines, so it is taken out after the clear, before they go
        // out of scope.
        setAppLogListSink([&lines](const Log &l) { lines.append(l.payload); });
        for (const char *kind : {"/web", "/secure", "/socks"})
            set((std::string(bridge) + kind).c_str(), theirs);
        set((std::string(bridge) + "/bypass").c_str(), Json::array({"*.corp.example", "intranet"}));
        const Json before = state(bridge);
        // Hits the web read of this one service, so secure, SOCKS and the bypass list are kept as
        // usual and can be restored in each row.
        Json fault = {{"tool", "networksetup"}, {"args", {"-getwebproxy", "Thunderbolt Bridge"}}, {"exit", 1}};
        if (row.failures > 0)
            fault["times"] = row.failures;
        addFault(fault);

        ASSERT_TRUE(apply());
        const Json record = Json::parse(
            m_prefs.getString(QString::fromLatin1(kProxyOwnerBypassKey)).value_or(QStringLiteral("{}")).toStdString());
        const Json keptWeb = record["Thunderbolt Bridge"]["proxies"]["web"];
        // Nothing is kept for web exactly when both reads failed. A guessed value here would later
        // be restored as if it had been the other program's.
        EXPECT_EQ(keptWeb.is_null(), row.failures == 0) << record.dump();
        EXPECT_EQ(lines.filter(failedTwice).size(), row.failures == 0 ? 1 : 0) << lines.join(u'\n').toStdString();
        // With the fault gone the clear can see that the web proxy is ours and switches it off. In
        // the row before, the read still fails during the clear, so the web proxy is left as it
        // is.
        if (row.liftedBeforeClear)
            set("/faults", Json::array());
        if (row.theirsBackAfterWrite)
            set((std::string(bridge) + "/web").c_str(), theirs);
        (void)runTask(clearAllSystemProxies(7890), 30000);
        setAppLogListSink({});

        const Json after = state(bridge);
        EXPECT_EQ(after["web"], row.webAfterClear);
        // The kind that could not be read does not hold back the others: they come back from the
        // record even where web has no entry.
        for (const char *kind : {"secure", "socks", "bypass"})
            EXPECT_EQ(after[kind], before[kind]) << kind;
        set("/faults", Json::array());
        // The confirmation needs readable settings, so the fault is lifted first, also for the row
        // that kept it through the clear.
        EXPECT_TRUE(runTask(confirmSystemProxyCleared(7890), 15000));
    }
}

// The exit comes while a slow tool is writing our proxy: the write ends
// before the clear, so nothing switches the proxy back on after it, and the
// service's own bypass list, which the write never reached, is left as it was.
// Until the write has ended, the preferences note it for a start after a kill.
TEST_F(SystemProxyWriteTest, AnExitDuringASlowWriteLeavesTheProxiesOffAndTheBypassListAsItWas)
{
    // Longer than the 1000 ms given to endSystemProxyWrites below, so the slow tool would still be
    // at work if the writes were just waited for.
    constexpr int kDelayMs = 3000;
    const Json usersList = {"*.corp.example", "intranet"};
    set("/network/services/0/bypass", usersList);
    addFault({{"tool", "networksetup"}, {"args", {"-setwebproxy", "Wi-Fi", "**"}}, {"delay_ms", kDelayMs}});
    QElapsedTimer elapsed;
    elapsed.start();
    bool writeDone = false;
    // The closure is a named local because the coroutine reaches writeDone through it after its
    // first suspension; a temporary closure would be gone by then.
    auto write = [&]() -> QCoro::Task<void> {
        (void)co_await systemProxyPlugin().applySystemProxyDirect(7890, withDefaultBypassDomains({}));
        writeDone = true;
    };
    // The write starts at once and the task is held here, so it goes on while the test waits,
    // inspects the note and clears.
    QCoro::Task<void> writing = write();
    // Ending the writes before one is under way would not test anything, so the test waits until
    // the write is counted as running.
    ASSERT_TRUE(waitUntil([] { return runningSystemProxyWrites() > 0; }, 10000));
    // Killed now, the run would leave the next start this note to look for
    // the write's tools by.
    const std::optional<UnfinishedWriteNote> note = storedUnfinishedWriteNote();
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->run, thisRunToken());
    EXPECT_EQ(note->port, 7890);
    EXPECT_EQ(note->services, QStringList({QStringLiteral("Wi-Fi"), QStringLiteral("Thunderbolt Bridge")}));

    EXPECT_TRUE(runTask(endSystemProxyWrites(1000), 5000));
    EXPECT_EQ(runningSystemProxyWrites(), 0);
    // Comes after the writes have ended. The other way round, a tool still at work could switch
    // the proxy on again behind the clear.
    EXPECT_TRUE(runTask(clearAllSystemProxies(7890), 30000));
    // The coroutine refers to locals of this test, so it has to finish before they go; its end is
    // also what removes the stored note.
    ASSERT_TRUE(waitUntil([&] { return writeDone; }, 10000));
    EXPECT_FALSE(storedUnfinishedWriteNote().has_value()) << "the write ended";

    // Past the slow tool's delay, nothing has come back on.
    ASSERT_TRUE(waitUntil([&] { return elapsed.elapsed() > kDelayMs + 1000; }, kDelayMs + 5000));
    EXPECT_FALSE(enabledAnywhere());
    EXPECT_EQ(state("/network/services/0/web")["enabled"], false);
    EXPECT_EQ(state("/network/services/0/bypass"), usersList);
    // The ended writes are process-wide state, so this undoes it for tests that run later in the
    // same process.
    reopenSystemProxyWritesForTests();
}

TEST_F(SystemProxyWriteTest, ClearRefusedForLackOfRights)
{
    ASSERT_TRUE(apply());
    addFault(
        {{"tool", "networksetup"}, {"args", {"-setsecurewebproxystate", "Thunderbolt Bridge", "off"}}, {"exit", 14}});
    EXPECT_FALSE(runTask(clearAllSystemProxies(), 30000));
    EXPECT_TRUE(m_fresh.clearNeedsAdmin);
    // The clear's own report is backed by a read: the secure proxy on Thunderbolt Bridge is still
    // on, so the confirmation refuses.
    EXPECT_FALSE(runTask(confirmSystemProxyCleared(), 15000));

    const SystemProxySnapshot snapshot = runTask(readSystemProxySnapshot(), 15000);
    EXPECT_TRUE(snapshot.anyFound);
    // The secure proxy appears in the snapshot under the key "https".
    EXPECT_EQ(snapshot.firstByKind.value(QStringLiteral("https")),
              (ServiceProxySetting{QStringLiteral("127.0.0.1"), 7890}));
    // One setting is left, so the refused command did not stop the clear from switching off the
    // remaining proxies on both services.
    EXPECT_EQ(snapshot.settings.size(), 1);
}

TEST_F(SystemProxyWriteTest, ConfirmationRefusesWhatItCannotRead)
{
    set("/network/services", Json::array({serviceRecord("Bluetooth PAN", "en6", false)}));
    // A listing that names a service but no enabled one can be read, and there is nothing left to
    // clear. The next case exits with 0 too but prints nothing, and that must not pass for the
    // same answer.
    EXPECT_TRUE(runTask(confirmSystemProxyCleared(), 15000));
    addFault({{"tool", "networksetup"}, {"args", {"-listallnetworkservices"}}, {"exit", 0}, {"stdout", ""}});
    EXPECT_FALSE(runTask(confirmSystemProxyCleared(), 15000));
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    // The manual proxies are all off after the reset, yet one failed read of the automatic proxy
    // is enough to withhold the confirmation.
    addFault({{"tool", "networksetup"}, {"args", {"-getautoproxyurl", "**"}}, {"exit", 1}});
    EXPECT_FALSE(runTask(confirmSystemProxyCleared(), 15000));
}

TEST_F(SystemProxyWriteTest, ScutilStatesClassifyAgainstOurPort)
{
    struct Row
    {
        const char *name;
        std::function<void()> arrange;
        // Empty when scutil itself failed, so nothing can be said. Unreadable output with a normal
        // exit is different: our proxy is not in it, and it counts as not applied.
        std::optional<MacosApplyVerdict> verdict;
    };
    // The port row changes the secure proxy alone, which shows that a correct web proxy does not
    // make up for a wrong secure one.
    const Row rows[] = {
        {"ours", [] {}, MacosApplyVerdict::applied},
        {"PAC on",
         [] {
             set("/network/services/0/autoProxy", {{"url", "http://pac.test/p.pac"}, {"enabled", true}});
         },
         MacosApplyVerdict::shadowedByAutoConfig},
        {"WPAD on", [] { set("/network/services/0/autoDiscovery", true); }, MacosApplyVerdict::shadowedByAutoConfig},
        {"another port", [] { set("/network/services/0/secure/port", 7891); }, MacosApplyVerdict::notApplied},
        {"exit 1",
         [] {
             addFault({{"tool", "scutil"}, {"exit", 1}});
         },
         std::nullopt},
        {"garbage",
         [] {
             addFault({{"tool", "scutil"}, {"garbage", "\x01\x02::\n:HTTPEnable\n"}});
         },
         MacosApplyVerdict::notApplied},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        ASSERT_TRUE(apply());
        // Changes the machine after a successful write, so the verdict comes from this change and
        // not from a write that failed.
        row.arrange();
        const MacosConfirmReadback r = runTask(confirmAppliedMacOS(7890));
        EXPECT_EQ(r.verdict, row.verdict);
        // The state that was read is handed back exactly when there is a verdict, so a caller may
        // use it in that case alone.
        EXPECT_EQ(r.state.has_value(), row.verdict.has_value());
        EXPECT_EQ(runTask(classifyMacosApplyDetailed(7890)).has_value(), row.verdict.has_value());
    }
    // A read that still shows the state before the write, then the new one.
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    set("/scutil/staleReads", 1);
    ASSERT_TRUE(apply());
    // One call makes one read and does not retry: the stale answer is used up here and the next
    // call sees the new state. The write consumed none of it, so it does not consult scutil.
    // Trying again is left to the caller.
    EXPECT_EQ(runTask(confirmAppliedMacOS(7890)).verdict, MacosApplyVerdict::notApplied);
    EXPECT_EQ(runTask(confirmAppliedMacOS(7890)).verdict, MacosApplyVerdict::applied);
}

TEST_F(SystemProxyWriteTest, StartProxyIsJudgedByTheReadBack)
{
    const QStringList stored = withDefaultBypassDomains({});
    ProxyWriteOutcome o = runTask(runStartProxy(stored, QStringLiteral("diag-reapply"), 7890), 30000);
    // ok needs both parts: the tools accepted the write, and the read-back shows it.
    EXPECT_TRUE(o.ok && o.wrote && o.verified);
    // What the caller keeps (the stored setting) still reads "172.2*".
    EXPECT_TRUE(stored.contains(QStringLiteral("172.2*")));
    EXPECT_FALSE(stored.contains(QStringLiteral("172.25.*")));

    // A write that reports success but does not show in scutil is incomplete.
    ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
    set("/scutil/frozen", true);
    // With scutil frozen the tools still report success but the read-back does not change, so
    // wrote is true and verified false. Nothing points to an automatic configuration, so the
    // outcome is not called shadowed.
    o = runTask(runStartProxy(stored, QStringLiteral("diag-reapply"), 7890), 30000);
    EXPECT_TRUE(o.wrote);
    EXPECT_FALSE(o.ok || o.verified || o.wedged || o.shadowedByAutoConfig);
}
