// The system_proxy check from a table of flags and read-backs: the idle
// branch's leftovers, the running branch's order (the first step with
// something to say wins), and the residual-proxy rule behind TUN.

#include "diagnostics/system_proxy_check.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

// Everything the check can ask about. The defaults are a running app with the proxy setting on and
// nothing confirmed, which is the last row of the running table; every other row changes only what
// it names.
struct World
{
    bool running = true;
    bool setting = true;
    int port = 7890;
    bool tun = false;
    bool unconfirmed = false;
    bool authorizedNotEffective = false;
    bool needsAdmin = false;
    PortOwnership owner = PortOwnership::unknown;
    SystemProxySnapshot snapshot;
    std::optional<MacosApplyVerdict> apply;
    bool shadowed = false;
};

// The inputs refer to w instead of copying it. That holds because runTask drives the check to its
// end before this function returns.
DiagnosticFinding check(const World &w)
{
    SystemProxyCheck::Inputs in;
    in.proxyRunning = [&w] { return w.running; };
    in.systemProxySetting = [&w] { return w.setting; };
    in.mixedPort = [&w] { return w.port; };
    in.tunEffective = [&w] { return w.tun; };
    in.unconfirmed = [&w] { return w.unconfirmed; };
    in.authorizedNotEffective = [&w] { return w.authorizedNotEffective; };
    in.needsAdmin = [&w] { return w.needsAdmin; };
    in.portOwner = [&w](int) { return w.owner; };
    in.snapshot = [&w]() -> QCoro::Task<SystemProxySnapshot> { co_return w.snapshot; };
    // An unset verdict becomes an empty answer, the case where the system could not be read; a set
    // one comes with a default proxy state.
    in.applyDetail = [&w](int) -> QCoro::Task<std::optional<MacosApplyDetail>> {
        if (!w.apply)
            co_return std::nullopt;
        co_return MacosApplyDetail{*w.apply, {}};
    };
    in.tunShadowed = [&w](int) -> QCoro::Task<bool> { co_return w.shadowed; };
    SystemProxyCheck c(in);
    return runTask(c.run());
}

// anyFound follows the per-kind entries alone, so a snapshot holding only a PAC address has it
// false. Callers use that to build the PAC case.
SystemProxySnapshot leftover(std::initializer_list<std::pair<QString, ServiceProxySetting>> kinds,
                             std::optional<QString> pac = std::nullopt)
{
    SystemProxySnapshot s;
    s.anyFound = kinds.size() > 0;
    for (const auto &[k, v] : kinds)
        s.firstByKind.insert(k, v);
    s.autoProxyUrl = std::move(pac);
    return s;
}

TEST(SystemProxyCheck, TheIdleBranchListsLeftoversOnce)
{
    World w;
    w.running = false;
    EXPECT_EQ(check(w).detail, QStringLiteral("未检测到残留设置"));

    w.snapshot = leftover({{"http", {"127.0.0.1", 7890}}, {"https", {"127.0.0.1", 7890}}, {"socks", {"::1", 7891}}});
    const DiagnosticFinding f = check(w);
    EXPECT_EQ(f.status, DiagnosticStatus::warning);
    EXPECT_EQ(f.title, QStringLiteral("检测到系统代理设置"));
    EXPECT_EQ(f.detail, QStringLiteral("macOS 系统代理已开启 (127.0.0.1:7890, [::1]:7891)，可能是其他软件残留的设置"));

    w.snapshot = leftover({}, QStringLiteral("http://wpad/proxy.pac"));
    EXPECT_EQ(check(w).title, QStringLiteral("系统代理由组织/PAC 控制"));
    // Proxies that do not point to this machine are not treated as leftovers, so the finding
    // passes.
    w.snapshot = leftover({{"http", {"10.0.0.2", 3128}}});
    EXPECT_EQ(check(w).status, DiagnosticStatus::passed) << "an organisation's proxy is not ours to touch";
}

TEST(SystemProxyCheck, TheRunningBranchInItsOrder)
{
    // Rows that set several flags pin which step wins. Under TUN, needs-admin comes before
    // unconfirmed; without TUN, an applied verdict comes before needs-admin.
    const struct
    {
        const char *label;
        std::function<void(World &)> set;
        const char *title;
        DiagnosticStatus status;
    } cases[] = {
        {"port taken by another", [](World &w) { w.owner = PortOwnership::notOurs; }, "本应用未接管系统代理：端口被占用",
         DiagnosticStatus::warning},
        {"tun, needs admin even when unconfirmed",
         [](World &w) { w.tun = w.needsAdmin = w.unconfirmed = true; }, "系统代理授权未完成", DiagnosticStatus::warning},
        {"tun, residual proxy", [](World &w) { w.tun = w.shadowed = true; }, "虚拟网卡已开启，但系统仍有代理/PAC 设置",
         DiagnosticStatus::warning},
        {"tun, unconfirmed", [](World &w) { w.tun = w.unconfirmed = true; }, "虚拟网卡已开，但系统代理未确认",
         DiagnosticStatus::warning},
        {"tun alone", [](World &w) { w.tun = true; }, "系统代理", DiagnosticStatus::passed},
        {"setting off", [](World &w) { w.setting = false; }, "系统代理", DiagnosticStatus::passed},
        {"applied even with needs-admin",
         [](World &w) {
             // Both are set so the row fails if the needs-admin step is ever moved ahead of the
             // verdict.
             w.apply = MacosApplyVerdict::applied;
             w.needsAdmin = true;
         },
         "系统代理", DiagnosticStatus::passed},
        {"shadowed by auto config", [](World &w) { w.apply = MacosApplyVerdict::shadowedByAutoConfig; },
         "系统开启了自动代理，盖过了本应用", DiagnosticStatus::warning},
        {"managed elsewhere", [](World &w) { w.snapshot = leftover({}, QStringLiteral("http://pac")); },
         "系统代理由组织/PAC 控制", DiagnosticStatus::warning},
        {"authorized, not effective", [](World &w) { w.authorizedNotEffective = true; }, "已授权但系统代理仍未生效",
         DiagnosticStatus::warning},
        {"needs admin", [](World &w) { w.needsAdmin = true; }, "macOS 需要授权才能写入系统代理", DiagnosticStatus::warning},
        {"nothing confirmed", [](World &) {}, "系统代理设置可能未生效", DiagnosticStatus::warning},
    };
    // A fresh World for each row keeps one row's changes out of the next.
    for (const auto &c : cases) {
        World w;
        c.set(w);
        const DiagnosticFinding f = check(w);
        EXPECT_EQ(f.title, QString::fromUtf8(c.title)) << c.label;
        EXPECT_EQ(f.status, c.status) << c.label;
    }
    World shadowed;
    shadowed.apply = MacosApplyVerdict::shadowedByAutoConfig;
    EXPECT_EQ(check(shadowed).reasonCode, QStringLiteral("system_proxy_shadowed_by_auto_config"));
    World applied;
    applied.apply = MacosApplyVerdict::applied;
    EXPECT_EQ(check(applied).detail, QStringLiteral("代理设置已正常生效"));
}

TEST(SystemProxyCheck, OurOwnLoopbackEntryCountsOnlyWhenNothingListens)
{
    ScutilProxyState own;
    own.httpEnabled = true;
    own.httpHost = QStringLiteral("127.0.0.1");
    own.httpPort = 7890;
    // A loopback entry on our own port may be the one this app wrote, so the state alone cannot
    // decide and a probe is asked for. On port 7891 the same entry belongs to something else and
    // counts at once.
    EXPECT_EQ(classifyResidualProxy(own, 7890), TunResidualVerdict::needsLivenessProbe);
    EXPECT_EQ(classifyResidualProxy(own, 7891), TunResidualVerdict::affects);
    ScutilProxyState pac;
    // Auto discovery is enough by itself, without any host or port.
    pac.autoDiscoveryEnabled = true;
    EXPECT_EQ(classifyResidualProxy(pac, 7890), TunResidualVerdict::affects);
    EXPECT_EQ(classifyResidualProxy({}, 7890), TunResidualVerdict::none);

    auto read = [own]() -> QCoro::Task<std::optional<ScutilProxyState>> { co_return own; };
    int probes = 0;
    // Answers true for "nothing listens there" and checks that the probe gets the host and port of
    // the entry.
    auto dead = [&probes](QString host, int port) -> QCoro::Task<bool> {
        ++probes;
        EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(port, 7890);
        co_return true;
    };
    EXPECT_TRUE(runTask(tunShadowedByResidualProxy(7890, read, dead)));
    // The verdict needed exactly one probe; a dead port behind our own entry means traffic is
    // still being sent to it, hence the true above.
    EXPECT_EQ(probes, 1);
    // When the proxy state cannot be read, the answer is false: no warning is raised on a guess.
    auto none = []() -> QCoro::Task<std::optional<ScutilProxyState>> { co_return std::nullopt; };
    EXPECT_FALSE(runTask(tunShadowedByResidualProxy(7890, none, dead)));
}

} // namespace
} // namespace bw
