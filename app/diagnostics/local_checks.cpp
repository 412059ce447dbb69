#include "diagnostics/local_checks.h"

#include "core/helper_client.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "system_proxy/loopback_probes.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace bw {

namespace {

QString pidText(std::optional<qint64> pid) { return pid ? QString::number(*pid) : QStringLiteral("?"); }

} // namespace

QString errorTypeName(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        int status = 0;
        std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                     std::free);
        return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

ToolRun processRunnerToolRun()
{
    return [](QString program, QStringList arguments, qint64 limitMs) -> QCoro::Task<ProcessResult> {
        ProcessRequest request;
        request.program = std::move(program);
        request.arguments = std::move(arguments);
        request.timeoutMs = limitMs;
        co_return co_await processRunner().run(std::move(request));
    };
}

// --- helper port -------------------------------------------------------------

DiagnosticFinding helperPortFinding(int port, std::optional<qint64> pid, const QString &verdict)
{
    return diagnosticFinding(QStringLiteral("helper_port_occupancy"), DiagnosticStatus::failed, QStringLiteral("本机助手服务暂时无响应"),
                QStringLiteral("本机助手服务没有响应,可能被其它软件影响或正在启动中。\n排查信息:helperPort=") +
                    QString::number(port) + QStringLiteral(" pid=") + pidText(pid) + QStringLiteral(" verdict=") + verdict,
                QStringLiteral("请检查是否同时运行了其它代理 / 加速软件,退出后重启 ") + kDiagnosticProductName +
                    QStringLiteral(";若仍不行,重启电脑通常可解决。"));
}

HelperPortOccupancyCheck::Probes HelperPortOccupancyCheck::defaultProbes()
{
    return {[](int port) { return listeningPortProbe().probe(port); }, [](int port) { return pingHelperLoopback(port); },
            [] { return detectSecuritySoftware(); }};
}

std::unique_ptr<HelperPortOccupancyCheck> HelperPortOccupancyCheck::onHelperClientPort()
{
    return std::make_unique<HelperPortOccupancyCheck>(helperPort(), defaultProbes());
}

QCoro::Task<DiagnosticFinding> HelperPortOccupancyCheck::run()
{
    std::exception_ptr failure;
    try {
        co_return co_await runChecked();
    } catch (...) {
        failure = std::current_exception();
    }
    warn(QStringLiteral("[helper-port-check] unexpected failure (fail-open → skipped): ") + exceptionText(failure) +
         QLatin1Char('\n'));
    co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("助手服务端口"),
                   QStringLiteral("未能完成端口检测(内部错误)\n排查信息:helperPort=") + QString::number(m_port) +
                       QStringLiteral(" probe=error"));
}

QCoro::Task<DiagnosticFinding> HelperPortOccupancyCheck::runChecked()
{
    const QString port = QString::number(m_port);
    const ListeningPortAnswer probe = co_await m_probes.listening(m_port);
    using State = ListeningPortAnswer::State;
    if (probe.state == State::probeFailed) {
        appLog(QStringLiteral("[helper-port-check] port probe failed: ") + probe.reason.value_or(QStringLiteral("?")) +
               QStringLiteral(" (port=") + port + QLatin1Char(')'));
        co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("助手服务端口"),
                       QStringLiteral("未能完成端口检测\n排查信息:helperPort=") + port +
                           QStringLiteral(" probe=failed reason=") + probe.reason.value_or(QStringLiteral("?")));
    }
    if (probe.state == State::free)
        co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("助手服务端口"),
                       QStringLiteral("助手服务端口 ") + port + QStringLiteral(" 未被其它程序占用"));
    const HelperPingVerdict verdict = co_await m_probes.ping(m_port);
    switch (verdict) {
    case HelperPingVerdict::ownHelper:
        co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("助手服务端口"),
                       QStringLiteral("助手服务正常监听端口 ") + port);
    case HelperPingVerdict::foreign:
        co_return diagnosticFinding(id(), DiagnosticStatus::failed, QStringLiteral("可能有其它程序占用了本机端口"),
                       QStringLiteral("本机端口被另一个程序占用 —— 可能装了其它代理 / 加速类软件,或 ") +
                           kDiagnosticProductName + QStringLiteral(" 上次没完全退出。\n排查信息:helperPort=") + port +
                           QStringLiteral(" pid=") + pidText(probe.pid) + QStringLiteral(" verdict=foreign"),
                       QStringLiteral("请退出其它代理 / 加速软件后重启 ") + kDiagnosticProductName +
                           QStringLiteral(";若仍不行,重启电脑通常可解决。"));
    case HelperPingVerdict::blocked: {
        SecuritySoftwareDetection detection;
        std::exception_ptr failure;
        try {
            detection = co_await m_probes.detection();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            appLog(QStringLiteral("[helper-port-check] av detect failed: ") + exceptionText(failure));
        if (detection.productNames.isEmpty())
            co_return helperPortFinding(m_port, probe.pid, QStringLiteral("blocked"));
        const QString &app = kDiagnosticProductName;
        co_return diagnosticFinding(id(), DiagnosticStatus::warning, QStringLiteral("本机连接可能受安全软件影响"),
                       QStringLiteral("检测到本机安全软件「") + detection.productNames.front() +
                           QStringLiteral("」,它可能正在影响 ") + app + QStringLiteral(" 的本机连接,导致无法正常联网。把 ") +
                           app + QStringLiteral(" 设为信任通常就能恢复 —— 只需设置一次。\n排查信息:helperPort=") + port +
                           QStringLiteral(" pid=") + pidText(probe.pid) + QStringLiteral(" verdict=blocked av=") +
                           detection.productNames.join(QLatin1Char(',')),
                       securitySoftwareTrustGuide(detection, app));
    }
    case HelperPingVerdict::suspect:
        co_return helperPortFinding(m_port, probe.pid, QStringLiteral("suspect"));
    case HelperPingVerdict::unknown:
        break;
    }
    co_return helperPortFinding(m_port, probe.pid, QStringLiteral("unknown"));
}

// --- port conflict -----------------------------------------------------------

QCoro::Task<DiagnosticFinding> PortConflictCheck::run()
{
    try {
        const int port = m_port();
        if (port <= 0)
            co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("端口检测"), QStringLiteral("未配置代理端口"));
        const QString text = QString::number(port);
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, quint16(port))) {
            server.close();
            co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("端口检测"),
                           QStringLiteral("端口 ") + text + QStringLiteral(" 可用"));
        }
        co_return diagnosticFinding(id(), DiagnosticStatus::failed, QStringLiteral("端口 ") + text + QStringLiteral(" 被占用"),
                       QStringLiteral("该端口已被占用，可能导致启动失败"),
                       QStringLiteral("请关闭占用该端口的程序，或在设置中更换代理端口"));
    } catch (...) {
        appLog(QStringLiteral("[diagnostic] port check failed: ") + exceptionText(std::current_exception()) +
               QLatin1Char('\n'));
    }
    co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("端口检测"), QStringLiteral("无法完成端口检测"));
}

// --- tun ----------------------------------------------------------------------

QCoro::Task<DiagnosticFinding> TunModeCheck::run()
{
    std::exception_ptr failure;
    try {
        co_return co_await runChecked();
    } catch (...) {
        failure = std::current_exception();
    }
    warn(QStringLiteral("[tun-check] check failed: ") + exceptionText(failure) + QLatin1Char('\n'));
    co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("TUN 模式"), QStringLiteral("检测时出现异常，已跳过"));
}

QCoro::Task<DiagnosticFinding> TunModeCheck::runChecked()
{
    if (m_running()) {
        if (m_effective())
            co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("TUN 模式"), QStringLiteral("已启用且正常运行"));
        co_return diagnosticFinding(id(), DiagnosticStatus::warning, QStringLiteral("TUN 模式未能正常启用"),
                       QStringLiteral("您已开启 TUN 模式，但实际未能生效，已自动回退到普通代理模式"),
                       QStringLiteral("请尝试以管理员身份运行应用，或检查安全软件是否阻止了虚拟网卡"));
    }
    const ProcessResult result = co_await m_run(QStringLiteral("/sbin/ifconfig"), {}, kLocalToolLimitMs);
    if (result.timedOut) {
        warn(QStringLiteral("[tun-check] ifconfig timed out (2000ms)"));
        co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("TUN 模式"),
                       QStringLiteral("虚拟网卡检测耗时过长，已跳过本次检测\n排查信息:ifconfig_timeout=2000ms"));
    }
    if (result.failedToStart || result.crashed)
        throw std::runtime_error(("ifconfig did not run: " + result.errorText).toStdString());
    static const QRegularExpression utun(QStringLiteral("utun\\d+:"));
    if (utun.match(QString::fromUtf8(result.standardOutput)).hasMatch())
        co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("TUN 模式"), QStringLiteral("虚拟网卡接口可用"));
    co_return diagnosticFinding(id(), DiagnosticStatus::warning, QStringLiteral("虚拟网卡权限可能不足"),
                   QStringLiteral("未检测到虚拟网卡接口"), QStringLiteral("请确保应用拥有管理员权限"));
}

// --- vpn ----------------------------------------------------------------------

QCoro::Task<DiagnosticFinding> VpnConflictCheck::run()
{
    const DiagnosticFinding clear =
        diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("VPN 环境"), QStringLiteral("未检测到系统级 VPN 占用"));
    try {
        if (m_running())
            co_return clear;
        if (m_kinds().contains(QStringLiteral("vpn")))
            co_return diagnosticFinding(id(), DiagnosticStatus::warning, QStringLiteral("检测到其他 VPN 正在运行"),
                           QStringLiteral("系统层面有 VPN 连接处于活动状态，可能是 WireGuard、OpenVPN 等系统级 VPN 配置。"),
                           QStringLiteral("建议先关闭其他 VPN 后再使用本应用。"));
        co_return clear;
    } catch (...) {
    }
    co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("VPN 环境"), QStringLiteral("检测时出现异常，已跳过"));
}

// --- core authorisation ---------------------------------------------------------

QCoro::Task<QString> MacosCoreAuthorizationCheck::statText(QString path)
{
    std::exception_ptr failure;
    try {
        const ProcessResult r =
            co_await m_run(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), path},
                           kLocalToolLimitMs);
        if (r.timedOut) {
            warn(QStringLiteral("[macos-auth-check] stat timed out (2000ms)"));
            co_return QStringLiteral("<stat 超时 2000ms>");
        }
        if (r.failedToStart)
            throw std::runtime_error(("stat did not start: " + r.errorText).toStdString());
        const QString text = QString::fromUtf8(r.standardOutput).trimmed();
        co_return text.isEmpty() ? QStringLiteral("<stat unavailable>") : text;
    } catch (...) {
        failure = std::current_exception();
    }
    warn(QStringLiteral("[macos-auth-check] stat failed: ") + exceptionText(failure) + QLatin1Char('\n'));
    co_return QStringLiteral("<stat unavailable: ") + errorTypeName(failure) + QLatin1Char('>');
}

QCoro::Task<DiagnosticFinding> MacosCoreAuthorizationCheck::run()
{
    bool authorized = false;
    QString path;
    std::exception_ptr failure;
    try {
        authorized = co_await m_authorized();
        path = m_path();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("[macos-auth-check] run() failed: ") + exceptionText(failure) + QLatin1Char('\n'));
        co_return diagnosticFinding(id(), DiagnosticStatus::skipped, QStringLiteral("macOS 核心授权状态"),
                       QStringLiteral("本次未能完成授权状态检查\n排查信息:macos_auth_check_failed=") + errorTypeName(failure));
    }
    const QString stat = co_await statText(path);
    if (authorized)
        co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("macOS 核心授权状态：已授权"),
                       QStringLiteral("核心文件已正确授权。\n路径：") + path + QStringLiteral("\nstat：") + stat);
    co_return diagnosticFinding(id(), DiagnosticStatus::passed, QStringLiteral("macOS 核心授权状态：未授权"),
                   QStringLiteral("核心文件未授权 — 启用 VPN 时会弹系统密码框。\n路径：") + path + QStringLiteral("\nstat：") +
                       stat + QStringLiteral("\n正常恢复路径：dashboard 顶部\"现在授权\"banner，或在启用 VPN 时按提示输入密码。"));
}

} // namespace bw
