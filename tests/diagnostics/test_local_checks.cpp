// The machine's own checks of the network diagnosis: each check from a table
// of what its readers and probes answer, with the exact title, detail and
// advice, and each real probe once against its stand-in (the helper, the
// stat and ifconfig tools, a socket held on 127.0.0.1).

#include "diagnostics/diagnostic_runner.h"
#include "diagnostics/local_checks.h"
#include "helper_service.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "shell/app_shell_host.h"
#include "system_proxy/settlement_flags.h"
#include "shell/startup_failure_report.h"
#include "standins/test_macos_fixture.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;
using State = ListeningPortAnswer::State;

constexpr const char *kHelperAdvice =
    "请检查是否同时运行了其它代理 / 加速软件,退出后重启 Brindlewave;若仍不行,重启电脑通常可解决。";

struct Shown
{
    DiagnosticStatus status;
    QString title;
    QString detail;
    std::optional<QString> advice;
};

void expectShown(const DiagnosticFinding &f, const Shown &want, const std::string &label)
{
    EXPECT_EQ(f.status, want.status) << label;
    EXPECT_EQ(f.title, want.title) << label;
    EXPECT_EQ(f.detail, want.detail) << label;
    EXPECT_EQ(f.suggestion, want.advice) << label;
}

HelperPortOccupancyCheck::Probes scripted(ListeningPortAnswer answer, HelperPingVerdict verdict, QStringList products,
                                          int *pings)
{
    return {[answer](int) -> QCoro::Task<ListeningPortAnswer> { co_return answer; },
            [verdict, pings](int) -> QCoro::Task<HelperPingVerdict> {
                ++*pings;
                co_return verdict;
            },
            [products]() -> QCoro::Task<SecuritySoftwareDetection> { co_return SecuritySoftwareDetection{products}; }};
}

TEST(HelperPortCheck, EachProbeAnswerGivesItsFinding)
{
    const QString blockedAv =
        QStringLiteral("检测到本机安全软件「火绒安全」,它可能正在影响 Brindlewave 的本机连接,导致无法正常联网。把 Brindlewave "
                       "设为信任通常就能恢复 —— 只需设置一次。\n排查信息:helperPort=47992 pid=31 verdict=blocked av=火绒安全");
    const struct
    {
        const char *label;
        ListeningPortAnswer probe;
        HelperPingVerdict verdict;
        QStringList products;
        Shown want;
        int pings;
    } cases[] = {
        {"probe failed without a reason", {State::probeFailed, std::nullopt, std::nullopt}, HelperPingVerdict::unknown, {},
         {DiagnosticStatus::skipped, "助手服务端口", "未能完成端口检测\n排查信息:helperPort=47992 probe=failed reason=?", std::nullopt},
         0},
        {"free", {State::free, std::nullopt, std::nullopt}, HelperPingVerdict::foreign, {},
         {DiagnosticStatus::passed, "助手服务端口", "助手服务端口 47992 未被其它程序占用", std::nullopt}, 0},
        {"our own helper", {State::occupied, 31, std::nullopt}, HelperPingVerdict::ownHelper, {},
         {DiagnosticStatus::passed, "助手服务端口", "助手服务正常监听端口 47992", std::nullopt}, 1},
        {"foreign", {State::occupied, 31, std::nullopt}, HelperPingVerdict::foreign, {},
         {DiagnosticStatus::failed, "可能有其它程序占用了本机端口",
          "本机端口被另一个程序占用 —— 可能装了其它代理 / 加速类软件,或 Brindlewave 上次没完全退出。\n"
          "排查信息:helperPort=47992 pid=31 verdict=foreign",
          "请退出其它代理 / 加速软件后重启 Brindlewave;若仍不行,重启电脑通常可解决。"},
         1},
        {"blocked without a product", {State::occupied, std::nullopt, std::nullopt}, HelperPingVerdict::blocked, {},
         {DiagnosticStatus::failed, "本机助手服务暂时无响应",
          "本机助手服务没有响应,可能被其它软件影响或正在启动中。\n排查信息:helperPort=47992 pid=? verdict=blocked",
          kHelperAdvice},
         1},
        {"blocked with 火绒安全", {State::occupied, 31, std::nullopt}, HelperPingVerdict::blocked, {"火绒安全"},
         {DiagnosticStatus::warning, "本机连接可能受安全软件影响", blockedAv,
          "在「火绒安全」的\"信任区 / 白名单\"里把 Brindlewave 设为信任:右上角\"菜单\" → \"信任区\" → 添加文件夹;设置后重启 Brindlewave。"},
         1},
        {"suspect", {State::occupied, 31, std::nullopt}, HelperPingVerdict::suspect, {},
         {DiagnosticStatus::failed, "本机助手服务暂时无响应",
          "本机助手服务没有响应,可能被其它软件影响或正在启动中。\n排查信息:helperPort=47992 pid=31 verdict=suspect",
          kHelperAdvice},
         1},
        {"unknown", {State::occupied, 31, std::nullopt}, HelperPingVerdict::unknown, {},
         {DiagnosticStatus::failed, "本机助手服务暂时无响应",
          "本机助手服务没有响应,可能被其它软件影响或正在启动中。\n排查信息:helperPort=47992 pid=31 verdict=unknown",
          kHelperAdvice},
         1},
    };
    for (const auto &c : cases) {
        int pings = 0;
        HelperPortOccupancyCheck check(47992, scripted(c.probe, c.verdict, c.products, &pings));
        expectShown(runTask(check.run()), c.want, c.label);
        EXPECT_EQ(pings, c.pings) << c.label;
    }
}

TEST(HelperPortCheck, AThrowingProbeIsSkippedAsAnInternalError)
{
    HelperPortOccupancyCheck::Probes probes;
    probes.listening = [](int) -> QCoro::Task<ListeningPortAnswer> {
        throw std::runtime_error("proc vanished");
        co_return ListeningPortAnswer{};
    };
    HelperPortOccupancyCheck check(47992, probes);
    expectShown(runTask(check.run()),
                {DiagnosticStatus::skipped, "助手服务端口", "未能完成端口检测(内部错误)\n排查信息:helperPort=47992 probe=error",
                 std::nullopt},
                "throws");
}

TEST(SecuritySoftware, TwoProductsGiveOneGuideLineEach)
{
    EXPECT_EQ(securitySoftwareTrustGuide({{QStringLiteral("360 杀毒"), QStringLiteral("某杀毒")}}, QStringLiteral("Brindlewave")),
              QStringLiteral("检测到多个安全软件,请逐个把 Brindlewave 设为信任:\n"
                             "· 「360 杀毒」:\"设置 / 标题栏设置\" → \"文件白名单 / 信任区\" → 添加目录\n"
                             "· 「某杀毒」:打开主界面,找到\"信任区 / 白名单 / 排除项\",添加文件夹\n"
                             "设置后重启 Brindlewave。"));
}

// The helper's port against the stand-in helper on a free port: the /proc
// probe finds this process listening, and the real ping reads its answer.
class HelperPortAgainstStandIn : public ::testing::Test
{
protected:
    DiagnosticFinding runCheck(int port)
    {
        HelperPortOccupancyCheck::Probes probes = HelperPortOccupancyCheck::defaultProbes();
        auto ping = probes.ping;
        probes.ping = [this, ping](int p) {
            ++pings;
            return ping(p);
        };
        HelperPortOccupancyCheck check(port, probes);
        return runTask(check.run(), 10000);
    }
    int pings = 0;
    const QString pid = QString::number(QCoreApplication::applicationPid());
};

TEST_F(HelperPortAgainstStandIn, OwnHelperForeignAnswerSilenceAndStall)
{
    {
        helper::HelperService service({QString(), QByteArray("1"), 7});
        const quint16 port = service.start(0);
        ASSERT_NE(port, 0);
        const DiagnosticFinding f = runCheck(port);
        EXPECT_EQ(f.status, DiagnosticStatus::passed);
        EXPECT_EQ(f.detail, QStringLiteral("助手服务正常监听端口 ") + QString::number(port));
    }
    {
        helper::HelperService service({QString(), QByteArray("1"), 7});
        const quint16 port = service.start(0);
        service.script(QStringLiteral("/ping"), {500, QByteArray("no"), {}, false});
        const DiagnosticFinding f = runCheck(port);
        EXPECT_EQ(f.title, QStringLiteral("可能有其它程序占用了本机端口"));
        EXPECT_TRUE(f.detail.endsWith(QStringLiteral(" pid=") + pid + QStringLiteral(" verdict=foreign")))
            << f.detail.toStdString();
    }
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        pings = 0;
        const DiagnosticFinding f = runCheck(port);
        EXPECT_EQ(f.status, DiagnosticStatus::passed);
        EXPECT_EQ(f.detail, QStringLiteral("助手服务端口 ") + QString::number(port) + QStringLiteral(" 未被其它程序占用"));
        EXPECT_EQ(pings, 0) << "a free port is not pinged";
    }
    {
        // Accepts and never answers.
        QTcpServer stalls;
        ASSERT_TRUE(stalls.listen(QHostAddress::LocalHost, 0));
        const DiagnosticFinding f = runCheck(stalls.serverPort());
        EXPECT_EQ(f.title, QStringLiteral("本机助手服务暂时无响应"));
        EXPECT_TRUE(f.detail.endsWith(QStringLiteral("verdict=suspect"))) << f.detail.toStdString();
    }
}

TEST_F(HelperPortAgainstStandIn, ABlockedPingWithADetectedProductGivesTheTrustGuide)
{
    helper::HelperService service({QString(), QByteArray("1"), 7});
    const quint16 port = service.start(0);
    ASSERT_NE(port, 0);
    const ScopedOverride detector(installedSecuritySoftwareDetector(),
                                  SecuritySoftwareDetector([]() -> QCoro::Task<QStringList> {
                                      co_return QStringList{QStringLiteral("火绒安全")};
                                  }));
    HelperPortOccupancyCheck::Probes probes = HelperPortOccupancyCheck::defaultProbes();
    probes.ping = [](int) -> QCoro::Task<HelperPingVerdict> { co_return HelperPingVerdict::blocked; };
    HelperPortOccupancyCheck check(port, probes);
    const DiagnosticFinding f = runTask(check.run(), 10000);
    EXPECT_EQ(f.status, DiagnosticStatus::warning);
    EXPECT_EQ(f.title, QStringLiteral("本机连接可能受安全软件影响"));
    EXPECT_TRUE(f.detail.endsWith(QStringLiteral(" pid=") + pid + QStringLiteral(" verdict=blocked av=火绒安全")))
        << f.detail.toStdString();
    EXPECT_EQ(f.suggestion, securitySoftwareTrustGuide({{QStringLiteral("火绒安全")}}, QStringLiteral("Brindlewave")));
}

TEST(PortConflictCheck, AHeldPortIsTakenAFreeOneUsableAndNoneSkipped)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int held = holder.serverPort();
    int free = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        free = probe.serverPort();
    }
    const struct
    {
        int port;
        Shown want;
    } cases[] = {
        {held,
         {DiagnosticStatus::failed, QStringLiteral("端口 %1 被占用").arg(held), "该端口已被占用，可能导致启动失败",
          "请关闭占用该端口的程序，或在设置中更换代理端口"}},
        {free, {DiagnosticStatus::passed, "端口检测", QStringLiteral("端口 %1 可用").arg(free), std::nullopt}},
        {0, {DiagnosticStatus::skipped, "端口检测", "未配置代理端口", std::nullopt}},
    };
    for (const auto &c : cases) {
        PortConflictCheck check([] { return false; }, [&c] { return c.port; });
        expectShown(runTask(check.run()), c.want, std::to_string(c.port));
    }
    PortConflictCheck running([] { return true; }, [] { return 7890; });
    EXPECT_FALSE(running.isApplicable());
}

ToolRun replying(ProcessResult result, QStringList *asked = nullptr)
{
    return [result, asked](QString program, QStringList args, qint64 limit) -> QCoro::Task<ProcessResult> {
        EXPECT_EQ(limit, 2000);
        if (asked)
            *asked = QStringList{program} + args;
        co_return result;
    };
}

ProcessResult printed(const char *out)
{
    ProcessResult r;
    r.exitCode = 0;
    r.standardOutput = out;
    return r;
}

ProcessResult timedOut()
{
    ProcessResult r;
    r.timedOut = true;
    return r;
}

TEST(TunModeCheck, RunningStateAndTheIfconfigListing)
{
    const struct
    {
        const char *label;
        bool running;
        bool effective;
        ProcessResult ifconfig;
        Shown want;
    } cases[] = {
        {"running and effective", true, true, {}, {DiagnosticStatus::passed, "TUN 模式", "已启用且正常运行", std::nullopt}},
        {"running, fell back", true, false, {},
         {DiagnosticStatus::warning, "TUN 模式未能正常启用", "您已开启 TUN 模式，但实际未能生效，已自动回退到普通代理模式",
          "请尝试以管理员身份运行应用，或检查安全软件是否阻止了虚拟网卡"}},
        {"utun3 listed", false, false, printed("lo0: flags=8049<UP>\nutun3: flags=8051<UP>\n"),
         {DiagnosticStatus::passed, "TUN 模式", "虚拟网卡接口可用", std::nullopt}},
        {"utun without digits", false, false, printed("lo0: flags=8049<UP>\nutun: flags=8051<UP>\n"),
         {DiagnosticStatus::warning, "虚拟网卡权限可能不足", "未检测到虚拟网卡接口", "请确保应用拥有管理员权限"}},
        {"ifconfig hangs", false, false, timedOut(),
         {DiagnosticStatus::skipped, "TUN 模式", "虚拟网卡检测耗时过长，已跳过本次检测\n排查信息:ifconfig_timeout=2000ms",
          std::nullopt}},
    };
    for (const auto &c : cases) {
        QStringList asked;
        TunModeCheck check([] { return true; }, [&c] { return c.running; }, [&c] { return c.effective; },
                           replying(c.ifconfig, &asked));
        expectShown(runTask(check.run()), c.want, c.label);
        if (!c.running)
            EXPECT_EQ(asked, QStringList{QStringLiteral("/sbin/ifconfig")}) << c.label;
    }
    TunModeCheck off([] { return false; }, [] { return false; }, [] { return false; }, replying({}));
    EXPECT_FALSE(off.isApplicable());
}

TEST(VpnConflictCheck, AVpnKindWarnsOnlyWhileTheProxyIsStopped)
{
    const Shown clear{DiagnosticStatus::passed, "VPN 环境", "未检测到系统级 VPN 占用", std::nullopt};
    const struct
    {
        const char *label;
        bool running;
        QStringList kinds;
        Shown want;
    } cases[] = {
        {"another vpn", false, {"wifi", "vpn"},
         {DiagnosticStatus::warning, "检测到其他 VPN 正在运行",
          "系统层面有 VPN 连接处于活动状态，可能是 WireGuard、OpenVPN 等系统级 VPN 配置。", "建议先关闭其他 VPN 后再使用本应用。"}},
        {"plain wifi", false, {"wifi"}, clear},
        {"ours running", true, {"vpn"}, clear},
    };
    for (const auto &c : cases) {
        int asked = 0;
        VpnConflictCheck check([&c] { return c.running; }, [&] {
            ++asked;
            return c.kinds;
        });
        expectShown(runTask(check.run()), c.want, c.label);
        EXPECT_EQ(asked, c.running ? 0 : 1) << c.label;
    }
    VpnConflictCheck throwing([] { return false; }, []() -> QStringList { throw std::runtime_error("no backend"); });
    expectShown(runTask(throwing.run()), {DiagnosticStatus::skipped, "VPN 环境", "检测时出现异常，已跳过", std::nullopt},
                "throws");
}

TEST(MacosCoreAuthorizationCheck, AuthorizedUnauthorizedStatTimeoutAndAFailedRead)
{
    auto authorized = [](bool yes) { return [yes]() -> QCoro::Task<bool> { co_return yes; }; };
    auto path = [] { return QStringLiteral("/Applications/B.app/Contents/MacOS/BrindlewaveCore"); };
    QStringList asked;
    MacosCoreAuthorizationCheck yes(authorized(true), path, replying(printed("root:admin -rwsr-xr-x\n"), &asked));
    expectShown(runTask(yes.run()),
                {DiagnosticStatus::passed, "macOS 核心授权状态：已授权",
                 "核心文件已正确授权。\n路径：/Applications/B.app/Contents/MacOS/BrindlewaveCore\nstat：root:admin -rwsr-xr-x",
                 std::nullopt},
                "authorized");
    EXPECT_EQ(asked, (QStringList{"stat", "-f", "%Su:%Sg %Sp", path()}));

    MacosCoreAuthorizationCheck no(authorized(false), path, replying(timedOut()));
    expectShown(runTask(no.run()),
                {DiagnosticStatus::passed, "macOS 核心授权状态：未授权",
                 "核心文件未授权 — 启用 VPN 时会弹系统密码框。\n路径：/Applications/B.app/Contents/MacOS/BrindlewaveCore\n"
                 "stat：<stat 超时 2000ms>\n正常恢复路径：dashboard 顶部\"现在授权\"banner，或在启用 VPN 时按提示输入密码。",
                 std::nullopt},
                "unauthorized, stat hangs");

    MacosCoreAuthorizationCheck broken([]() -> QCoro::Task<bool> {
        throw std::logic_error("no stat");
        co_return false;
    }, path, replying({}));
    expectShown(runTask(broken.run()),
                {DiagnosticStatus::skipped, "macOS 核心授权状态",
                 "本次未能完成授权状态检查\n排查信息:macos_auth_check_failed=std::logic_error", std::nullopt},
                "read throws");
}

// stat and ifconfig run for real, through the tool locator, against the
// stand-in tools.
class LocalToolsAgainstStandIns : public test::MacosToolsTest
{
};

TEST_F(LocalToolsAgainstStandIns, StatAndIfconfigRunThroughTheLocator)
{
    const QString core = QStringLiteral("/Applications/Brindlewave.app/Contents/MacOS/BrindlewaveCore");
    set("/files", Json{{toStd(core), {{"owner", "root"}, {"group", "admin"}, {"mode", "-rwsr-xr-x"}}}});
    MacosCoreAuthorizationCheck auth([]() -> QCoro::Task<bool> { co_return true; }, [core] { return core; },
                                     processRunnerToolRun());
    const DiagnosticFinding f = runTask(auth.run(), 10000);
    EXPECT_TRUE(f.detail.endsWith(QStringLiteral("stat：root:admin -rwsr-xr-x"))) << f.detail.toStdString();

    TunModeCheck tun([] { return true; }, [] { return false; }, [] { return false; }, processRunnerToolRun());
    EXPECT_EQ(runTask(tun.run(), 10000).detail, QStringLiteral("虚拟网卡接口可用")) << "the default machine has utun0";
    set("/ifconfig", Json{{"interfaces", Json::array({"lo0", "en0"})}});
    EXPECT_EQ(runTask(tun.run(), 10000).title, QStringLiteral("虚拟网卡权限可能不足"));
}

// The security products come from the process list ps prints, as the
// environment scan reads it.
TEST_F(LocalToolsAgainstStandIns, SecurityProductsAreFoundByTheProcessesTheyRun)
{
    EXPECT_TRUE(runTask(detectSecuritySoftware(), 10000).productNames.isEmpty()) << "the default machine runs none";
    set("/processes", Json::array({{{"pid", 1}, {"comm", "/sbin/launchd"}},
                                   {{"pid", 301}, {"comm", "/Applications/Huorong.app/Contents/MacOS/HipsDaemon"}},
                                   {{"pid", 302}, {"comm", "/opt/qihoo/360sd"}},
                                   {{"pid", 303}, {"comm", "/opt/qihoo/360rp"}}}));
    EXPECT_EQ(runTask(detectSecuritySoftware(), 10000).productNames,
              (QStringList{QStringLiteral("360 杀毒"), QStringLiteral("火绒安全")}))
        << "each product once, in the trust guide's order";
    set("/faults", Json::array({{{"tool", "ps"}, {"exit", 1}}}));
    EXPECT_TRUE(runTask(detectSecuritySoftware(), 10000).productNames.isEmpty());
}

// The diagnosis's system-proxy check, as the runner builds it, reads the flag
// an authorised re-apply leaves when the proxy still did not take effect.
TEST_F(LocalToolsAgainstStandIns, TheDiagnosisTellsAnAuthorisedWriteThatDidNotTakeEffect)
{
    ProviderContainer container;
    const ScopedOverride useContainer(installedRootContainer(), &container);
    container.set(runTimeProvider, std::optional<qint64>(1));
    NetworkProps network = container.read(networkSettingProvider);
    network.systemProxy = true;
    container.set(networkSettingProvider, network);
    const auto systemProxyTitle = [] {
        CheckList checks =
            buildDiagnosticChecks([]() -> QCoro::Task<SecuritySoftwareDetection> { co_return SecuritySoftwareDetection{}; });
        for (const auto &check : checks)
            if (check->id() == QLatin1String("system_proxy"))
                return runTask(check->run(), 20000).title;
        return QStringLiteral("no system_proxy check");
    };
    EXPECT_EQ(systemProxyTitle(), QStringLiteral("系统代理设置可能未生效"));
    container.set(systemProxyElevatedUnconfirmedProvider, true);
    EXPECT_EQ(systemProxyTitle(), QStringLiteral("已授权但系统代理仍未生效"));
}

} // namespace
} // namespace bw
