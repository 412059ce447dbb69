/*
 * Pins down how the simulated networksetup, scutil and osascript behave, so that tests built on
 * them can rely on their output, exit codes and side effects. Most tests prepare the machine state
 * or a fault, run a tool as a real process, and then read the result back through another tool,
 * the state or the call log. Proxy settings written by networksetup are expected to appear in what
 * scutil prints. Writes refused for lack of rights are tried again through an osascript script
 * that runs the same commands elevated.
 */
#include "test_macos_fixture.h"

#include <QElapsedTimer>

using namespace bw;
using namespace bw::test;

namespace {

const QString kNetworksetup = QStringLiteral("/usr/sbin/networksetup");
const QString kScutil = QStringLiteral("/usr/sbin/scutil");
const char *kHeader = "An asterisk (*) denotes that a network service is disabled.\n";

// The administrator set script for one service, as the client builds it.
QString elevatedSetScript(const QString &service, int port)
{
    // Perl sets an alarm for the first argument, 5 seconds, and then replaces itself with the
    // command. The alarm survives the exec, so a networksetup that hangs is ended by the signal.
    const QString pfx = QStringLiteral("/usr/bin/perl -e 'alarm shift; exec @ARGV' 5 /usr/sbin/networksetup ");
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and opens it again: Lab's Wi-Fi becomes 'Lab'\''s Wi-Fi'. The copy is needed
    // because `replace` changes the string in place.
    const QString q = QLatin1Char('\'') + QString(service).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    const QString p = QString::number(port);
    QStringList commands = {
        pfx + QStringLiteral("-setwebproxy ") + q + QStringLiteral(" 127.0.0.1 ") + p,
        pfx + QStringLiteral("-setwebproxystate ") + q + QStringLiteral(" on"),
        pfx + QStringLiteral("-setsecurewebproxy ") + q + QStringLiteral(" 127.0.0.1 ") + p,
        pfx + QStringLiteral("-setsecurewebproxystate ") + q + QStringLiteral(" on"),
        pfx + QStringLiteral("-setsocksfirewallproxy ") + q + QStringLiteral(" 127.0.0.1 ") + p,
        pfx + QStringLiteral("-setsocksfirewallproxystate ") + q + QStringLiteral(" on"),
    };
    // Joined with semicolons, so a failing command does not stop those after it. The final `true`
    // makes the shell end with 0 whatever the commands returned.
    QString body = commands.join(QStringLiteral(" ; ")) + QStringLiteral(" ; true");
    // Escapes the shell text for an AppleScript string. Backslashes go first; in the other order
    // the ones added before the quotes would be doubled too.
    body.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("do shell script \"") + body + QStringLiteral("\" with administrator privileges");
}

// QCoro tasks start when they are created, so the processes already overlap and this loop only
// collects them. Results come back in the order of the tasks, not in the order they finish. The
// vector is taken by value so that it lives in the coroutine's own frame.
QCoro::Task<std::vector<ProcessResult>> all(std::vector<QCoro::Task<ProcessResult>> tasks)
{
    std::vector<ProcessResult> results;
    for (auto &task : tasks)
        results.push_back(co_await task);
    co_return results;
}

} // namespace

TEST_F(MacosToolsTest, ListsServicesWithHeaderAndDisabledMarks)
{
    set("/network/services", Json::array({serviceRecord("Wi-Fi", "en0"), serviceRecord("Lab's Wi-Fi", "en1"),
                                          serviceRecord("Bluetooth PAN", "en6", false)}));
    // The asterisk marks the disabled service, and the apostrophe in a name is printed without
    // quoting.
    const std::string services = "Wi-Fi\nLab's Wi-Fi\n*Bluetooth PAN\n";
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header);
        set("/network/header", header);
        const ProcessResult r = run(QStringLiteral("networksetup"), {QStringLiteral("-listallnetworkservices")});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(out(r), (header ? kHeader : "") + services);
    }
    // The loop's last turn left the header switched on. In this listing a disabled service has an
    // asterisk in place of its number, and the port name equals the service name because
    // `serviceRecord` fills both from one argument.
    const ProcessResult order = run(kNetworksetup, {QStringLiteral("-listnetworkserviceorder")});
    EXPECT_EQ(out(order), std::string(kHeader) +
                              "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
                              "(2) Lab's Wi-Fi\n(Hardware Port: Lab's Wi-Fi, Device: en1)\n\n"
                              "(*) Bluetooth PAN\n(Hardware Port: Bluetooth PAN, Device: en6)\n\n");
}

TEST_F(MacosToolsTest, ParallelProxyWritesShowInScutil)
{
    const ProcessResult before = run(kScutil, {QStringLiteral("--proxy")});
    ASSERT_EQ(before.exitCode, 0);
    EXPECT_EQ(scutilValue(out(before), "HTTPEnable"), "0");
    // An empty result here means that scutil prints no such line, since `scutilValue` returns ""
    // for a missing key.
    EXPECT_EQ(scutilValue(out(before), "HTTPProxy"), "");

    // The client sets the three servers of a service at once.
    std::vector<QCoro::Task<ProcessResult>> writes;
    for (const char *flag : {"-setwebproxy", "-setsecurewebproxy", "-setsocksfirewallproxy"})
        writes.push_back(start(kNetworksetup, {QString::fromLatin1(flag), QStringLiteral("Wi-Fi"),
                                               QStringLiteral("127.0.0.1"), QStringLiteral("7890")}));
    // Tasks can be moved but not copied, so the vector is handed over and must not be used
    // afterwards.
    for (const ProcessResult &r : runTask(all(std::move(writes)))) {
        EXPECT_EQ(r.exitCode, 0) << err(r);
        EXPECT_TRUE(r.standardOutput.isEmpty());
    }

    const std::string after = out(run(kScutil, {QStringLiteral("--proxy")}));
    for (const char *prefix : {"HTTP", "HTTPS", "SOCKS"}) {
        SCOPED_TRACE(prefix);
        const std::string p = prefix;
        // No state command has been run, so a 1 here shows that setting a server also switches
        // that proxy on. All three values being present also shows that the parallel writes did
        // not overwrite one another.
        EXPECT_EQ(scutilValue(after, p + "Enable"), "1");
        EXPECT_EQ(scutilValue(after, p + "Proxy"), "127.0.0.1");
        EXPECT_EQ(scutilValue(after, p + "Port"), "7890");
    }
    EXPECT_EQ(out(run(kNetworksetup, {QStringLiteral("-getsecurewebproxy"), QStringLiteral("Wi-Fi")})),
              "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n");

    // The clear the client runs at every stop.
    for (const char *flag : {"-setautoproxystate", "-setwebproxystate", "-setsecurewebproxystate", "-setsocksfirewallproxystate"})
        EXPECT_EQ(run(kNetworksetup, {QString::fromLatin1(flag), QStringLiteral("Wi-Fi"), QStringLiteral("off")}).exitCode, 0);
    // The empty argument is what clears the bypass list, so it has to reach the tool as an
    // argument and not be dropped.
    EXPECT_EQ(run(kNetworksetup, {QStringLiteral("-setproxybypassdomains"), QStringLiteral("Wi-Fi"), QString()}).exitCode, 0);
    const std::string cleared = out(run(kScutil, {QStringLiteral("--proxy")}));
    EXPECT_EQ(scutilValue(cleared, "HTTPEnable"), "0");
    EXPECT_EQ(scutilValue(cleared, "SOCKSEnable"), "0");
    // A cleared list has to vanish from the output altogether, not appear as an empty one.
    EXPECT_EQ(cleared.find("ExceptionsList"), std::string::npos);
}

// The default route is moved to en5, so the second service, USB LAN, is the primary one. The
// settings are written to it and not to Wi-Fi, which would otherwise be listed first.
TEST_F(MacosToolsTest, ScutilFollowsThePrimaryServiceAndItsKnobs)
{
    set("/network/services", Json::array({serviceRecord("Wi-Fi", "en0"), serviceRecord("USB LAN", "en5")}));
    set("/network/defaultRoute/interface", "en5");
    ASSERT_EQ(run(kNetworksetup, {QStringLiteral("-setautoproxyurl"), QStringLiteral("USB LAN"),
                                  QStringLiteral("http://pac.test:8080/p.pac")}).exitCode, 0);
    std::string text = out(run(kScutil, {QStringLiteral("--proxy")}));
    EXPECT_EQ(scutilValue(text, "ProxyAutoConfigEnable"), "1");
    EXPECT_EQ(scutilValue(text, "ProxyAutoConfigURLString"), "http://pac.test:8080/p.pac");

    // A stale first read after a change, then the new state.
    set("/scutil/staleReads", 1);
    ASSERT_EQ(run(kNetworksetup, {QStringLiteral("-setwebproxy"), QStringLiteral("USB LAN"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("7890")}).exitCode, 0);
    // With one stale read set, the first call after the write still shows 0 and the second shows
    // 1. The two reads have to stay separate calls in this order.
    EXPECT_EQ(scutilValue(out(run(kScutil, {QStringLiteral("--proxy")})), "HTTPEnable"), "0");
    EXPECT_EQ(scutilValue(out(run(kScutil, {QStringLiteral("--proxy")})), "HTTPEnable"), "1");

    // A managed override wins over what networksetup wrote.
    set("/scutil/override", {{"HTTPEnable", 0}, {"HTTPProxy", nullptr}});
    text = out(run(kScutil, {QStringLiteral("--proxy")}));
    // The override covers single keys: 0 replaces the written 1, null removes the proxy line, and
    // the port, which it does not mention, still shows the 7890 that was written.
    EXPECT_EQ(scutilValue(text, "HTTPEnable"), "0");
    EXPECT_EQ(scutilValue(text, "HTTPProxy"), "");
    EXPECT_EQ(scutilValue(text, "HTTPPort"), "7890");

    // A frozen store keeps showing what it showed before the write.
    set("/scutil/override", nullptr);
    set("/scutil/staleReads", 0);
    set("/scutil/frozen", true);
    // The write itself succeeds while the store is frozen; only what scutil shows lags behind.
    ASSERT_EQ(run(kNetworksetup, {QStringLiteral("-setsocksfirewallproxy"), QStringLiteral("USB LAN"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("7890")}).exitCode, 0);
    EXPECT_EQ(scutilValue(out(run(kScutil, {QStringLiteral("--proxy")})), "SOCKSEnable"), "0");
    set("/scutil/frozen", false);
    // Nothing is written again after the thaw, so the 1 can come only from the write made while
    // frozen.
    EXPECT_EQ(scutilValue(out(run(kScutil, {QStringLiteral("--proxy")})), "SOCKSEnable"), "1");
}

TEST_F(MacosToolsTest, WriteNeedingAdminSucceedsThroughElevatedOsascript)
{
    struct Row
    {
        const char *name;
        // The osascript answers, in turn; whether the write lands; whether the
        // last answer reads as a cancel.
        std::vector<Json> prompts;
        bool applied;
        bool cancelled;
    };
    const Row rows[] = {
        {"authorised", {"authorize"}, true, false},
        {"cancelled", {"cancel"}, false, true},
        {"cancelled then authorised", {"cancel", "authorize"}, true, false},
        {"wrong password", {"fail"}, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a clean machine, so the proxy applied by one row cannot decide the
        // result of the next.
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        set("/network/services", Json::array({serviceRecord("Lab's Wi-Fi", "en0")}));
        // The rule matches only calls that are not elevated. The direct write gets 14, while the
        // same command inside the administrator script goes through.
        addFault({{"tool", "networksetup"}, {"args", {"-setsecurewebproxy", "*", "*", "*"}}, {"elevated", false}, {"exit", 14}});
        set("/osascript/queue", row.prompts);

        const ProcessResult plain = run(kNetworksetup, {QStringLiteral("-setsecurewebproxy"), QStringLiteral("Lab's Wi-Fi"),
                                                        QStringLiteral("127.0.0.1"), QStringLiteral("7890")});
        EXPECT_EQ(plain.exitCode, 14);

        const QString script = elevatedSetScript(QStringLiteral("Lab's Wi-Fi"), 7890);
        ProcessResult elevatedRun;
        // The script runs once per queued answer and only the last result is kept. For "cancelled
        // then authorised" the first run is the cancel, and the checks below see the second.
        for (size_t i = 0; i < row.prompts.size(); ++i)
            elevatedRun = run(QStringLiteral("osascript"), {QStringLiteral("-e"), script});
        const std::string text = out(run(kScutil, {QStringLiteral("--proxy")}));
        if (row.applied) {
            EXPECT_EQ(elevatedRun.exitCode, 0) << err(elevatedRun);
            EXPECT_EQ(scutilValue(text, "HTTPSProxy"), "127.0.0.1");
            EXPECT_EQ(scutilValue(text, "HTTPSEnable"), "1");
        } else {
            // A cancel and a wrong password both end with 1, and neither may leave the proxy on.
            EXPECT_EQ(elevatedRun.exitCode, 1);
            EXPECT_EQ(scutilValue(text, "HTTPSEnable"), "0");
        }
        // Since the exit code is the same for both, the error text is what tells a cancel from a
        // wrong password. Both marks, -128 and "User canceled", have to be present.
        const bool cancelled = err(elevatedRun).find("-128") != std::string::npos &&
                               err(elevatedRun).find("User canceled") != std::string::npos;
        EXPECT_EQ(cancelled, row.cancelled);
    }
}

TEST_F(MacosToolsTest, AdminPolicyAnswers14UnlessElevated)
{
    // Each name switches on the administrator rule for one class of write, and the list below has
    // one command for each class.
    for (const char *cls : {"proxyServer", "proxyState", "autoProxyState", "bypass", "dns"})
        set((std::string("/network/adminRequired/") + cls).c_str(), true);
    const QStringList writes[] = {
        {QStringLiteral("-setwebproxy"), QStringLiteral("Wi-Fi"), QStringLiteral("127.0.0.1"), QStringLiteral("7890")},
        {QStringLiteral("-setwebproxystate"), QStringLiteral("Wi-Fi"), QStringLiteral("on")},
        {QStringLiteral("-setautoproxystate"), QStringLiteral("Wi-Fi"), QStringLiteral("off")},
        {QStringLiteral("-setproxybypassdomains"), QStringLiteral("Wi-Fi"), QStringLiteral("localhost")},
        {QStringLiteral("-setdnsservers"), QStringLiteral("Wi-Fi"), QStringLiteral("1.1.1.1")},
    };
    for (const QStringList &args : writes) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(kNetworksetup, args).exitCode, 14);
    }
    // A refused write must leave the state as it was, not just return an error.
    EXPECT_EQ(state("/network/services/0/web/server"), "");
    // The rule covers writes only; reading the proxy still works without rights.
    EXPECT_EQ(run(kNetworksetup, {QStringLiteral("-getwebproxy"), QStringLiteral("Wi-Fi")}).exitCode, 0);

    const ProcessResult elevatedRun = run(QStringLiteral("/usr/bin/osascript"),
                                          {QStringLiteral("-e"), elevatedSetScript(QStringLiteral("Wi-Fi"), 7890)});
    EXPECT_EQ(elevatedRun.exitCode, 0) << err(elevatedRun);
    // Compares the whole record, so a wrong port or a switched-off proxy would fail as well as a
    // wrong server.
    EXPECT_EQ(state("/network/services/0/web"), Json({{"server", "127.0.0.1"}, {"port", 7890}, {"enabled", true}, {"auth", false}}));
}

TEST_F(MacosToolsTest, HangingToolIsKilledAtItsLimit)
{
    // The double asterisk stands for all three arguments after the flag, where the rule in the
    // test above needs one asterisk for each.
    addFault({{"tool", "networksetup"}, {"args", {"-setwebproxy", "**"}}, {"hang", true}});
    set("/osascript/mode", "hang");
    const std::pair<QString, QStringList> calls[] = {
        {kNetworksetup, {QStringLiteral("-setwebproxy"), QStringLiteral("Wi-Fi"), QStringLiteral("127.0.0.1"), QStringLiteral("7890")}},
        {QStringLiteral("osascript"), {QStringLiteral("-e"), elevatedSetScript(QStringLiteral("Wi-Fi"), 7890)}},
    };
    for (const auto &[program, args] : calls) {
        SCOPED_TRACE(program.toStdString());
        QElapsedTimer elapsed;
        elapsed.start();
        // The 300 ms limit replaces the helper's default of 5000. The bound of 3000 below leaves
        // room for a slow machine, yet would still catch a limit that was not applied.
        const ProcessResult r = run(program, args, 300);
        EXPECT_TRUE(r.timedOut);
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_LT(elapsed.elapsed(), 3000);
    }
    const std::vector<Json> log = invocations();
    ASSERT_GE(log.size(), 2u);
    // The osascript call ran last, so the entry before it belongs to networksetup. Its exit is
    // null because the process was killed before it could end by itself.
    EXPECT_EQ(log[log.size() - 2]["fault_applied"], "hang");
    EXPECT_TRUE(log[log.size() - 2]["exit"].is_null());
    EXPECT_EQ(state("/network/services/0/web/server"), "");
}

TEST_F(MacosToolsTest, EveryCallIsLoggedWithItsExactArguments)
{
    // The first two calls write the same list, first with an empty argument and then with two
    // entries, so their order decides the state checked at the end.
    const QStringList calls[] = {
        {QStringLiteral("-setproxybypassdomains"), QStringLiteral("Wi-Fi"), QString()},
        {QStringLiteral("-setproxybypassdomains"), QStringLiteral("Wi-Fi"), QStringLiteral("localhost"), QStringLiteral("*.local")},
        {QStringLiteral("-getwebproxy"), QStringLiteral("No Such Service")},
    };
    for (const QStringList &args : calls)
        run(kNetworksetup, args);
    run(kScutil, {QStringLiteral("--proxy")});

    const std::vector<Json> log = invocations();
    // Three networksetup calls and one scutil call. The exact count also shows that nothing else
    // is logged between them.
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> expected;
        for (const QString &a : calls[i])
            expected.push_back(a.toStdString());
        EXPECT_EQ(log[i]["tool"], "networksetup");
        // The logged arguments leave out the tool's own name and keep the empty string, which a
        // log joined with spaces would lose.
        EXPECT_EQ(log[i]["argv"], Json(expected));
        EXPECT_EQ(log[i]["elevated"], false);
    }
    EXPECT_EQ(log[0]["exit"], 0);
    // A call that fails, here for an unknown service, is logged too, with its exit code.
    EXPECT_EQ(log[2]["exit"], 4);
    EXPECT_EQ(log[3]["tool"], "scutil");
    // The second write replaces the list set by the first instead of adding to it.
    EXPECT_EQ(state("/network/services/0/bypass"), Json({"localhost", "*.local"}));
}

TEST_F(MacosToolsTest, NetworksetupReadsAndErrors)
{
    // `out` is compared with standard output alone, so an empty one says nothing about what the
    // tool wrote to standard error. The unknown service row shows that this message goes to
    // standard output even though the exit code is 4.
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        std::string out;
    };
    const Row rows[] = {
        {"never-set proxy", {QStringLiteral("-getsocksfirewallproxy"), QStringLiteral("Wi-Fi")}, 0,
         "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"},
        {"no PAC", {QStringLiteral("-getautoproxyurl"), QStringLiteral("Wi-Fi")}, 0, "URL: (null)\nEnabled: No\n"},
        {"no DNS", {QStringLiteral("-getdnsservers"), QStringLiteral("Wi-Fi")}, 0, "There aren't any DNS Servers set on Wi-Fi.\n"},
        {"unknown service", {QStringLiteral("-setwebproxystate"), QStringLiteral("Thunderbolt"), QStringLiteral("on")}, 4,
         "Thunderbolt is not a recognized network service.\n"},
        {"bad on/off word", {QStringLiteral("-setwebproxystate"), QStringLiteral("Wi-Fi"), QStringLiteral("yes")}, 4, ""},
        {"unsupported arguments", {QStringLiteral("-frobnicate")}, 64, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult r = run(kNetworksetup, row.args);
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_EQ(out(r), row.out);
    }

    run(kNetworksetup, {QStringLiteral("-setdnsservers"), QStringLiteral("Wi-Fi"), QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")});
    EXPECT_EQ(out(run(kNetworksetup, {QStringLiteral("-getdnsservers"), QStringLiteral("Wi-Fi")})), "1.1.1.1\n8.8.8.8\n");
    // "Empty" is the word networksetup takes to clear the servers, so it must not be stored as an
    // address.
    run(kNetworksetup, {QStringLiteral("-setdnsservers"), QStringLiteral("Wi-Fi"), QStringLiteral("Empty")});
    EXPECT_EQ(state("/network/services/0/dns"), Json::array());
}
