/*
 * Turns the state of the macOS system proxy into one diagnostic finding. run() picks a branch by
 * whether the proxy is running and turns an exception from either branch into a skipped finding.
 * The stopped branch judges one snapshot of the system settings; the running branch asks the port
 * owner and the flags early and awaits the slower read-backs when no earlier step has concluded.
 * System state is reached through the functions in m_in, so those a branch calls must be set
 * before run(): calling an empty std::function throws, and the check would then end as skipped.
 */
#include "diagnostics/system_proxy_check.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/proxy_self_clean.h"

namespace bw {

namespace {

DiagnosticFinding make(DiagnosticStatus status, const QString &title, const QString &detail,
                       std::optional<QString> advice = std::nullopt)
{
    return diagnosticFinding(QStringLiteral("system_proxy"), status, title, detail, std::move(advice));
}

DiagnosticFinding passed(const QString &detail) { return make(DiagnosticStatus::passed, QStringLiteral("系统代理"), detail); }

} // namespace

// Fills in the four readers, replacing whatever the caller had put there, and leaves the seven
// flags and settings as they came. The struct is taken and returned by value, so the caller's own
// copy stays as it was.
SystemProxyCheck::Inputs SystemProxyCheck::withSystemReaders(Inputs in)
{
    in.portOwner = [](int port) { return classifyPortOwner(port); };
    in.snapshot = [] { return readSystemProxySnapshotSafe(); };
    in.applyDetail = [](int port) { return classifyMacosApplyDetailed(port); };
    in.tunShadowed = [](int port) {
        return tunShadowedByResidualProxy(
            port, [] { return readScutilProxy(); },
            [](QString host, int p) { return isDeadLoopbackPort(std::move(host), p); });
    };
    return in;
}

QCoro::Task<DiagnosticFinding> SystemProxyCheck::run()
{
    std::exception_ptr failure;
    try {
        // The branches are awaited inside the try, so an exception thrown after one of them has
        // suspended is caught here too, not just one from the call itself.
        if (m_in.proxyRunning())
            co_return co_await running();
        co_return co_await idle();
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[diagnostic] system_proxy check threw, skipping: ") + exceptionText(failure) + QLatin1Char('\n'));
    co_return make(DiagnosticStatus::skipped, QStringLiteral("系统代理"), QStringLiteral("检测时出现异常，已跳过"));
}

QCoro::Task<DiagnosticFinding> SystemProxyCheck::idle()
{
    const SystemProxySnapshot snapshot = co_await m_in.snapshot();
    const bool noAuto = !snapshot.autoProxyUrl || snapshot.autoProxyUrl->isEmpty();
    // A snapshot without endpoints passes here only if it has no auto-proxy URL either. With no
    // endpoints but a non-empty URL, control goes on to the managed test below.
    if ((!snapshot.anyFound || snapshot.firstByKind.isEmpty()) && noAuto)
        co_return passed(QStringLiteral("未检测到残留设置"));
    // The same predicate gives a passed finding here and a warning in running(): with the app's
    // proxy stopped there is nothing of its own that a PAC could displace.
    if (snapshotIsManagedElsewhere(snapshot))
        co_return make(DiagnosticStatus::passed, QStringLiteral("系统代理由组织/PAC 控制"),
                       QStringLiteral("已检测到 PAC URL 或组策略代理，本应用不会修改这些设置。"),
                       QStringLiteral("如需走本应用代理，请在仪表盘开启虚拟网卡 (TUN)"));
    QStringList endpoints;
    for (const ServiceProxySetting &s : systemProxyEndpoints(snapshot))
        endpoints << formatEndpoint(s);
    co_return make(DiagnosticStatus::warning, QStringLiteral("检测到系统代理设置"),
                   QStringLiteral("macOS 系统代理已开启 (") + endpoints.join(QStringLiteral(", ")) +
                       QStringLiteral(")，可能是其他软件残留的设置"),
                   QStringLiteral("启动本应用并连接，或在\"系统偏好设置→网络→高级→代理\"中关闭代理"));
}

QCoro::Task<DiagnosticFinding> SystemProxyCheck::running()
{
    const bool setting = m_in.systemProxySetting();
    const int port = m_in.mixedPort();
    const bool tun = m_in.tunEffective();
    // Comes before the TUN branch because a taken port is reported in both modes, with a different
    // detail text. A port below 1 skips the owner lookup, and an ownership other than notOurs
    // falls through to the later steps.
    if (setting && port >= 1 && m_in.portOwner(port) == PortOwnership::notOurs) {
        const QString p = QString::number(port);
        co_return make(DiagnosticStatus::warning, QStringLiteral("本应用未接管系统代理：端口被占用"),
                       tun ? QStringLiteral("代理端口（") + p +
                                 QStringLiteral("）已被占用，普通模式未向该端口写入系统代理；已开启虚拟网卡（TUN），部分流量可能已由 TUN "
                                                "接管，但浏览器等遵循系统代理设置的应用仍可能无法正常访问。")
                           : QStringLiteral("代理端口（") + p +
                                 QStringLiteral("）已被占用，普通模式未向该端口写入系统代理；浏览器/普通应用可能无法正常访问。"),
                       QStringLiteral("请先退出电脑上其它的代理 / 加速器软件，再完全退出并重新打开应用;如果找不到对应软件，重启电脑后重新打开即可。"));
    }
    // This branch returns on each path, so the steps after it may take TUN to be off.
    if (tun) {
        if (setting && m_in.needsAdmin())
            co_return make(DiagnosticStatus::warning, QStringLiteral("系统代理授权未完成"),
                           QStringLiteral("你开启了虚拟网卡 (TUN)，但系统代理需要一次管理员授权才能写入（networksetup 返回 14）。若虚拟网卡在本机未能接管流量，浏览器仍会打不开。"),
                           QStringLiteral("在仪表盘点“去授权”，按系统提示输入有管理员权限的账户密码完成授权；仍不行请在诊断页上传日志给客服排查。"));
        // Unlike its two neighbours this step does not ask for the setting: a proxy left in the
        // system can draw browsers away from TUN even if the app wants no system proxy itself.
        if (port > 0 && co_await m_in.tunShadowed(port))
            co_return make(DiagnosticStatus::warning, QStringLiteral("虚拟网卡已开启，但系统仍有代理/PAC 设置"),
                           QStringLiteral("虚拟网卡 (TUN) 已接管路由，但系统仍存在代理或 PAC 设置（或残留的本地代理已失效）。遵循系统代理的应用（如浏览器）可能仍会优先走它，从而影响访问。"),
                           QStringLiteral("在\"系统设置→网络→…→代理\"中关闭多余的代理/PAC，或断开企业 VPN；仍不行请在诊断页上传日志给客服排查。"));
        if (setting && m_in.unconfirmed())
            co_return make(DiagnosticStatus::warning, QStringLiteral("虚拟网卡已开，但系统代理未确认"),
                           QStringLiteral("你开启了虚拟网卡 (TUN)，但系统代理没有确认生效。在部分 macOS 版本上虚拟网卡可能未真正接管流量，导致网页打不开。"),
                           QStringLiteral("网页能正常打开就无需处理；如果打不开，请重新连接；仍不行请在诊断页上传日志给客服排查。"));
        co_return passed(QStringLiteral("已开启虚拟网卡 (TUN) 接管流量，无需系统代理"));
    }
    if (!setting)
        co_return passed(QStringLiteral("未启用系统代理模式，由核心直接处理流量"));
    // Without a valid port there is no read-back, so detail stays empty, both verdict tests are
    // passed over, and the snapshot and flags below decide.
    const std::optional<MacosApplyDetail> detail =
        port >= 1 ? co_await m_in.applyDetail(port) : std::optional<MacosApplyDetail>();
    if (detail && detail->verdict == MacosApplyVerdict::applied)
        co_return passed(QStringLiteral("代理设置已正常生效"));
    // Stands before the snapshot test so that an auto-configuration found by the read-back gets
    // this finding with its own reason code, not the general one for managed settings.
    if (detail && detail->verdict == MacosApplyVerdict::shadowedByAutoConfig) {
        DiagnosticFinding f = make(
            DiagnosticStatus::warning, QStringLiteral("系统开启了自动代理，盖过了本应用"),
            QStringLiteral("检测到「自动代理配置 / 自动代理发现（WPAD）」已开启，它的优先级高于普通代理，会让本应用的系统代理不生效（此时代理三项其实已正确写入）。"),
            QStringLiteral("在「系统设置 → 网络 → 当前网络 → 详细信息 → 代理」中关闭「自动代理配置」和「自动代理发现」，再重新连接;或改用虚拟网卡 (TUN)"));
        f.reasonCode = QStringLiteral("system_proxy_shadowed_by_auto_config");
        co_return f;
    }
    if (snapshotIsManagedElsewhere(co_await m_in.snapshot()))
        co_return make(DiagnosticStatus::warning, QStringLiteral("系统代理由组织/PAC 控制"),
                       QStringLiteral("检测到 PAC 或组策略代理，普通模式可能无法接管。建议开启虚拟网卡（TUN）。"),
                       QStringLiteral("在仪表盘开启虚拟网卡 (TUN)，或联系网络管理员调整策略"));
    // If this flag and needsAdmin are both set, this one wins, so a user who has already
    // authorized is not sent to do it again.
    if (m_in.authorizedNotEffective())
        co_return make(DiagnosticStatus::warning, QStringLiteral("已授权但系统代理仍未生效"),
                       QStringLiteral("你已完成系统授权，但操作系统仍未让代理生效，可能被描述文件、PAC 或其它网络程序接管。"),
                       QStringLiteral("建议在仪表盘开启虚拟网卡 (TUN) 由本应用直接接管流量；仍不行可重启应用 / 电脑后再试"));
    if (m_in.needsAdmin())
        co_return make(DiagnosticStatus::warning, QStringLiteral("macOS 需要授权才能写入系统代理"),
                       QStringLiteral("系统要求管理员授权才能修改网络代理设置（networksetup 返回 14）。两类常见成因：① 标准（非管理员）账户；② 受公司/组织管理的电脑（绑定网络账户服务器 / MDM / 组策略），此时管理员账户也需逐次授权。开启=写入、关闭=清除系统代理，两步都会要求授权。可在仪表盘点“去授权”完成。"),
                       QStringLiteral("在仪表盘点“去授权”完成一次系统授权；仍不行请在诊断页上传日志给客服排查"));
    // The last resort: the setting is on, the read-back did not confirm it, and no step above
    // could say why.
    co_return make(DiagnosticStatus::warning, QStringLiteral("系统代理设置可能未生效"),
                   QStringLiteral("应用已设置系统代理，但操作系统未确认代理已生效。可能被企业 VPN 或系统策略限制。"),
                   QStringLiteral("可在仪表盘开启虚拟网卡 (TUN) 由本应用直接接管流量"));
}

} // namespace bw
