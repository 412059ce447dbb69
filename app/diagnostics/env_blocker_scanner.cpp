/*
 * Looks for things on this machine that can block the proxy and keeps the list of findings to
 * show. EnvBlockerScanner starts a scan on core status changes, on a timer, on resume and at
 * start, and callers arriving during a scan share its result. Each scan builds a fresh
 * EnvBlockerContext, starts the applicable checks together and sorts what they find. The context
 * remembers the process and security product lists, so several checks cost one lookup. A check
 * that throws counts as no finding. Results are then filtered by publish() and logged through a
 * gate that quiets repeated periodic scans.
 */
#include "diagnostics/env_blocker_scanner.h"

#include "core/run_intent.h"
#include "core/restricted_network_monitor.h"
#include "diagnostics/core_checks.h"
#include "diagnostics/core_integrity.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "diagnostics/security_software.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/values/enum_support.h"
#include "system_proxy/rival_apps.h"

#include <QHash>

#include <algorithm>

namespace bw {
namespace {

QString nameOf(auto value)
{
    const std::string_view name = memberName(value);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// A lower rank sorts first. The 3 after the switch puts a value outside the enumerators behind
// info.
int severityRank(BlockerSeverity severity)
{
    switch (severity) {
    case BlockerSeverity::critical:
        return 0;
    case BlockerSeverity::warning:
        return 1;
    case BlockerSeverity::info:
        return 2;
    }
    return 3;
}

// Keyed by check (and "<id>.isApplicable"): an error that repeats on every
// scan is written once in 30 minutes.
void logRateLimited(const QString &key, const QString &line)
{
    // Shared by all scans for the life of the process. Monotonic time keeps a change of the wall
    // clock from stretching or cutting the quiet period.
    static QHash<QString, qint64> lastLogged;
    const qint64 now = clock().monotonicMs();
    const auto it = lastLogged.constFind(key);
    if (it != lastLogged.constEnd() && now - *it < kEnvCheckErrorQuietMs)
        return;
    // The time is stored only when a line is written. Refreshing it on suppressed calls would
    // silence a steadily repeating error for good.
    lastLogged.insert(key, now);
    appLog(line, LogLevel::warning);
}

// Returns the label of each table entry whose name equals a process name exactly. Only the process
// side is lowercased, so table names must be written in lower case. Several programs may share a
// label, which is listed once: upservice.exe and upopservice.exe together give one UnionPay entry.
QStringList matchTable(const QStringList &processNames, std::initializer_list<std::pair<const char *, const char *>> table)
{
    QStringList labels;
    for (const QString &process : processNames) {
        const QString name = process.toLower();
        for (const auto &[exe, label] : table)
            if (name == QLatin1String(exe)) {
                const QString text = QString::fromUtf8(label);
                if (!labels.contains(text))
                    labels.append(text);
            }
    }
    // Sorting makes the text independent of process order. The labels end up in a finding's
    // detail, which is part of the scan signature, so a mere reordering would otherwise look like
    // a change.
    labels.sort();
    return labels;
}

const QString kNameSeparator = QStringLiteral("、");

// The id has to match the check's id in envBlockerChecks(), because sorting looks up the order by
// it.
DiagnosticFinding warningFinding(const char *id)
{
    DiagnosticFinding f;
    f.id = QString::fromLatin1(id);
    f.status = DiagnosticStatus::warning;
    f.severity = BlockerSeverity::warning;
    return f;
}

using CheckResult = QCoro::Task<std::optional<DiagnosticFinding>>;
using Ctx = std::shared_ptr<EnvBlockerContext>;

CheckResult coreIntegrityCheck(Ctx ctx)
{
    // Without a probe the core counts as present, so the check stays silent.
    const CorePresence presence = ctx->probes.corePresence ? ctx->probes.corePresence() : CorePresence::ok;
    if (presence == CorePresence::ok)
        co_return std::nullopt;
    QStringList security;
    // Security products are looked up only when everything is missing; for the other kinds of
    // absence the evaluation gets an empty list.
    if (presence == CorePresence::allMissing)
        security = co_await ctx->securityProducts();
    co_return evaluateCoreIntegrity(security, kCoreExecutableName, false, kHelperServiceName, presence);
}

// Reports only when several signs coincide: the user has started the proxy, the core is not
// connected, a security product is present and the fingerprint verdict is suspicious. The cheap
// state reads come first and the fingerprint last, so a normal scan does not get as far as
// inspecting the file.
CheckResult coreMutationCheck(Ctx ctx)
{
    try {
        const std::optional<bool> started = ctx->readIsStarted ? ctx->readIsStarted() : std::nullopt;
        const std::optional<CoreStatus> status = ctx->readCoreStatus ? ctx->readCoreStatus() : std::nullopt;
        // An unknown start state also leaves here, since an empty optional differs from true. An
        // unknown status does the same.
        if (started != true || !status || *status == CoreStatus::connected)
            co_return std::nullopt;
        const QStringList security = co_await ctx->securityProducts();
        if (security.isEmpty() || !ctx->probes.coreFingerprint)
            co_return std::nullopt;
        if (co_await ctx->probes.coreFingerprint() != CoreFingerprintVerdict::mutatedSuspicious)
            co_return std::nullopt;
        DiagnosticFinding f = warningFinding("env_core_binary_mutation");
        f.title = QStringLiteral("核心文件可能被外部修改");
        f.detail = QStringLiteral("检测到核心文件在上次成功启动后发生变化，但本次未升级版本，且当前连接异常。这种组合最常见的原因是 ") +
                   security.first() + QStringLiteral(" 等安全软件在后台\"修复\"或\"还原\"了文件。");
        f.suggestion = QStringLiteral("请把安装目录加入安全软件的信任名单/白名单，必要时从官网重新下载安装包覆盖安装。完成后，请重启应用。");
        co_return f;
    } catch (...) {
        // Ends the error here as no finding, before runFailOpen() could see it.
        appLog(QStringLiteral("[env-blocker] core-mutation check threw (treated as no finding): ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    co_return std::nullopt;
}

CheckResult rivalProxyCheck(Ctx ctx)
{
    // With no verdict, or one in another state than the three below, the process list decides.
    if (ctx->readProxyConflictVerdict)
        if (const std::optional<ProxyConflictVerdict> verdict = ctx->readProxyConflictVerdict()) {
            const ConflictState s = verdict->state;
            // The conflict banner already speaks for these.
            if (s == ConflictState::coexisting || s == ConflictState::residualThirdParty ||
                s == ConflictState::portOccupiedNotOurs)
                co_return std::nullopt;
        }
    const QStringList apps = co_await ctx->rivalApps();
    if (apps.isEmpty())
        co_return std::nullopt;
    DiagnosticFinding f = warningFinding("env_rival_proxy_app");
    f.title = QStringLiteral("检测到其他代理软件正在运行");
    f.detail = QStringLiteral("本机正在运行：") + apps.join(kNameSeparator) +
               QStringLiteral("。多个代理同时启用可能导致连接异常或被对方抢占系统代理。");
    f.suggestion = QStringLiteral("建议先退出其他代理软件，或查看处理方法解决冲突。");
    f.actionLabel = QStringLiteral("查看处理方法");
    // The list is captured by value because the button is pressed long after this coroutine has
    // finished. The neighbour is looked up at that moment, so it is the owner installed then.
    f.action = {[apps] { diagnosticsNeighbours().openConflictGuide(apps); }};
    co_return f;
}

CheckResult bankPluginCheck(Ctx ctx)
{
    // An empty process list matches nothing, so a failed listing gives no finding.
    const QStringList labels = matchBankPlugins(co_await ctx->processNames());
    if (labels.isEmpty())
        co_return std::nullopt;
    DiagnosticFinding f = warningFinding("env_bank_security_plugin");
    f.title = QStringLiteral("检测到银行/支付安全控件");
    f.detail = QStringLiteral("发现：") + labels.join(kNameSeparator) +
               QStringLiteral("。这类控件通常会拦截系统代理，可能导致网银登录或支付失败。");
    f.suggestion = QStringLiteral("使用网银/支付期间，可临时关闭代理或退出本应用；不再使用该网银时，可在“应用与功能”中卸载相应控件。");
    f.actionLabel = QStringLiteral("打开应用与功能");
    // This system has no such settings page; the button does nothing.
    f.action = {[] {}};
    co_return f;
}

CheckResult enterpriseVpnCheck(Ctx ctx)
{
    const QStringList labels = matchEnterpriseVpns(co_await ctx->processNames());
    if (labels.isEmpty())
        co_return std::nullopt;
    DiagnosticFinding f = warningFinding("env_enterprise_vpn");
    f.title = QStringLiteral("检测到企业 VPN 客户端");
    f.detail = QStringLiteral("发现：") + labels.join(kNameSeparator) +
               QStringLiteral("。企业 VPN 通常会接管路由和 DNS，可能与本应用同时使用时无法访问外网。");
    f.suggestion = QStringLiteral("如果工作不需要保持 VPN 在线，可在使用本应用时先断开企业 VPN；如必须同时使用，请联系公司 IT 协助配置分流策略。");
    co_return f;
}

CheckResult networkRestrictedCheck(Ctx ctx)
{
    // The probe is a plain call; this is a coroutine only to fit the signature shared by the
    // checks.
    if (!ctx->probes.networkRestricted || !ctx->probes.networkRestricted())
        co_return std::nullopt;
    DiagnosticFinding f = warningFinding("env_network_restricted");
    f.title = QStringLiteral("网络可能存在限制，连接不稳定");
    f.detail = QStringLiteral("已尝试多次切换线路仍无法稳定连通。常见原因包括：所在网络（如校园网、公司网络、公共 Wi-Fi）限制了代理流量、当前运营商网络异常，或本机其他安全 / VPN 客户端接管了网络出口。");
    f.suggestion = QStringList{QStringLiteral("建议先尝试切换网络再使用："),
                               QStringLiteral("1) 改用手机流量热点（请务必先在电脑上断开当前 Wi-Fi，否则手机若同时连着 Wi-Fi 等于换汤不换药）；"),
                               QStringLiteral("2) 或换到家庭宽带 / 其他可用的网络环境；"),
                               QStringLiteral("3) 若仍无效，可在「网络诊断」中查看更多信息或联系客服。")}
                       .join(QLatin1Char('\n'));
    co_return f;
}

// Purely informative: the status is passed and the severity info, so publish() leaves it out of
// the shown list. It still appears in the scan's result and in the log.
CheckResult securitySoftwareCheck(Ctx ctx)
{
    const QStringList names = co_await ctx->securityProducts();
    if (names.isEmpty())
        co_return std::nullopt;
    DiagnosticFinding f;
    f.id = QStringLiteral("env_security_software");
    f.status = DiagnosticStatus::passed;
    f.severity = BlockerSeverity::info;
    f.title = QStringLiteral("检测到本机安全软件");
    f.detail = QStringLiteral("发现：") + names.join(kNameSeparator) +
               QStringLiteral("。为了让本应用始终稳定运行，建议把它的安装目录和数据目录设为信任 —— 只需设置一次。");
    f.suggestion = QStringLiteral("在安全软件的“信任区 / 白名单 / 排除项”里添加这两个文件夹即可。");
    co_return f;
}

// Completes shot with what work gives, an empty list when it throws.
QCoro::Task<void> settle(OneShot<QStringList> shot, std::function<QCoro::Task<QStringList>()> work)
{
    QStringList value;
    try {
        // On an exception value stays empty and the shot is still completed below; otherwise every
        // check waiting on it would hang.
        value = co_await work();
    } catch (...) {
    }
    shot.complete(value);
}

// Runs work on the first call and hands its result to that caller and all later ones. The slot is
// taken by reference and belongs to the context, which the checks keep alive through their shared
// pointer.
QCoro::Task<QStringList> memoised(std::optional<OneShot<QStringList>> &slot,
                                  std::function<QCoro::Task<QStringList>()> work)
{
    if (!slot) {
        // The slot is filled before the work starts, because the task begins running at once. A
        // second caller that arrives while the work is suspended finds the slot and waits instead
        // of starting it again.
        slot.emplace();
        // The task handle may go out of scope; the coroutine runs on and reports through the shot.
        // Moving work into settle() keeps the closure alive in that coroutine's frame.
        QCoro::Task<void> started = settle(*slot, std::move(work));
    }
    OneShot<QStringList> shot = *slot;
    co_return co_await shot;
}

} // namespace

// Lowercases what follows the last slash: "/opt/App/EasyConnect" gives "easyconnect". Without a
// slash lastIndexOf() returns -1, so mid(0) keeps the whole name.
QString processBaseName(const QString &command)
{
    const QString line = command.trimmed();
    return line.mid(line.lastIndexOf(QLatin1Char('/')) + 1).toLower();
}

QStringList matchBankPlugins(const QStringList &processNames)
{
    return matchTable(processNames, {
                                        {"upsecurityinput.exe", "银联安全控件 (UnionPay)"},
                                        {"upservice.exe", "银联安全控件 (UnionPay)"},
                                        {"upopservice.exe", "银联安全控件 (UnionPay)"},
                                        {"crpsecurityclient.exe", "人行征信安全控件"},
                                        {"pbcverify.exe", "人行征信安全控件"},
                                        {"icbcanywhere.exe", "工行网银助手"},
                                        {"icbckb.exe", "工行U盾控件"},
                                        {"ccbclient.exe", "建行网银助手"},
                                        {"abc_e_security.exe", "农行安全控件"},
                                        {"abcedge.exe", "农行网银助手"},
                                        {"cmbsecurityplugin.exe", "招行安全控件"},
                                        {"cmbpcalldll.exe", "招行专业版"},
                                        {"bocsec.exe", "中行安全控件"},
                                        {"comsec.exe", "交行安全控件"},
                                        {"psbcsec.exe", "邮储银行安全控件"},
                                    });
}

QStringList matchEnterpriseVpns(const QStringList &processNames)
{
    // Some products are listed both with and without .exe, because the comparison is exact and
    // "easyconnect" would not match "easyconnect.exe".
    return matchTable(processNames, {
                                        {"atrustagent.exe", "深信服 aTrust"},
                                        {"atrust.exe", "深信服 aTrust"},
                                        {"sfclient.exe", "深信服 EasyConnect"},
                                        {"easyconnect.exe", "深信服 EasyConnect"},
                                        {"easyconnect", "深信服 EasyConnect"},
                                        {"easymonitor", "深信服 EasyConnect"},
                                        {"ecagentproxy", "深信服 EasyConnect"},
                                        {"ruijieclient.exe", "锐捷 RuijieClient"},
                                        {"rjsupplicant.exe", "锐捷网络认证"},
                                        {"inodeclient.exe", "H3C iNode"},
                                        {"vpnui.exe", "Cisco AnyConnect"},
                                        {"vpnagent.exe", "Cisco AnyConnect"},
                                        {"csc_ui.exe", "Cisco Secure Client"},
                                        {"csc_ui", "Cisco Secure Client"},
                                        {"pulsesvc.exe", "Pulse Secure"},
                                        {"ivantisecureaccess.exe", "Ivanti Secure Access"},
                                        {"dsaccessservice", "Pulse Secure / Ivanti"},
                                        {"forticlient.exe", "FortiClient"},
                                        {"fortitray.exe", "FortiClient"},
                                        {"forticlient", "FortiClient"},
                                        {"fortitray", "FortiClient"},
                                        {"fortiguardagent", "FortiClient"},
                                        {"globalprotect.exe", "Palo Alto GlobalProtect"},
                                        {"pangps.exe", "Palo Alto GlobalProtect"},
                                        {"pangpa.exe", "Palo Alto GlobalProtect"},
                                        {"globalprotect", "Palo Alto GlobalProtect"},
                                        {"pangps", "Palo Alto GlobalProtect"},
                                        {"pangpa", "Palo Alto GlobalProtect"},
                                        {"nsepa.exe", "Citrix NetScaler Gateway"},
                                    });
}

// Connects the checks to the real system. Any probe may be left empty or replaced; the checks and
// the context test for an empty one before calling it.
EnvBlockerProbes defaultEnvBlockerProbes()
{
    EnvBlockerProbes probes;
    probes.processes = []() -> QCoro::Task<ProcessListing> {
        const RunningProcesses listed = co_await listRunningProcesses();
        co_return ProcessListing{listed.names, listed.ok};
    };
    probes.securityProducts = []() -> QCoro::Task<QStringList> {
        co_return (co_await detectSecuritySoftware()).productNames;
    };
    probes.corePresence = &detectCorePresence;
    probes.networkRestricted = [] { return restrictedNetworkMonitor().bannerArmed(); };
    probes.coreFingerprint = []() -> QCoro::Task<CoreFingerprintVerdict> {
        co_return (co_await inspectCoreFingerprint(defaultFingerprintInputs())).verdict;
    };
    return probes;
}

QCoro::Task<QStringList> EnvBlockerContext::processNames()
{
    // Rival apps, bank plugins and VPN clients all ask for this list, so one scan reads the
    // processes once. An injected listing takes precedence over the probe, and with neither the
    // list is empty.
    return memoised(m_names, [this]() -> QCoro::Task<QStringList> {
        ProcessListing listing;
        if (injectedProcesses)
            listing = *injectedProcesses;
        else if (probes.processes)
            listing = co_await probes.processes();
        QStringList names;
        for (const QString &name : listing.names)
            names.append(processBaseName(name));
        co_return names;
    });
}

QCoro::Task<QStringList> EnvBlockerContext::rivalApps()
{
    // Has its own slot on top of the one in processNames(), so the matching is also done once.
    return memoised(m_rivals, [this]() -> QCoro::Task<QStringList> {
        const QStringList names = co_await processNames();
        co_return names.isEmpty() ? QStringList() : matchRivalApps(names);
    });
}

QCoro::Task<QStringList> EnvBlockerContext::securityProducts()
{
    return memoised(m_security, [this]() -> QCoro::Task<QStringList> {
        // Tests whether a list was injected, not whether it has entries: an injected empty list
        // means no products and keeps the probe from running.
        if (injectedSecurityProducts)
            co_return *injectedSecurityProducts;
        if (probes.securityProducts)
            co_return co_await probes.securityProducts();
        co_return QStringList();
    });
}

// The number is the rank among findings of equal severity, not the running order: all the checks
// are started together. The position in this list therefore has no effect on the sorted result,
// but each id must equal the id of the finding its check makes.
QList<EnvBlockerCheck> envBlockerChecks()
{
    auto always = [] { return true; };
    return {
        {QStringLiteral("env_core_integrity"), 10, always, &coreIntegrityCheck},
        {QStringLiteral("env_rival_proxy_app"), 35, always, &rivalProxyCheck},
        {QStringLiteral("env_bank_security_plugin"), 36, always, &bankPluginCheck},
        {QStringLiteral("env_enterprise_vpn"), 37, always, &enterpriseVpnCheck},
        {QStringLiteral("env_network_restricted"), 70, always, &networkRestrictedCheck},
        {QStringLiteral("env_security_software"), 38, always, &securitySoftwareCheck},
        {QStringLiteral("env_core_binary_mutation"), 14, always, &coreMutationCheck},
    };
}

// Sorts by severity, then by the check's order, then by id. Of two warnings, env_rival_proxy_app
// (35) comes before env_network_restricted (70), while a critical finding precedes both whatever
// its order.
void sortBlockerFindings(QList<DiagnosticFinding> &findings, const QList<EnvBlockerCheck> &checks)
{
    auto orderOf = [&checks](const QString &id) {
        for (const EnvBlockerCheck &check : checks)
            if (check.id == id)
                return check.order;
        // A finding whose id belongs to no check goes last within its severity.
        return 999;
    };
    std::stable_sort(findings.begin(), findings.end(), [&](const DiagnosticFinding &a, const DiagnosticFinding &b) {
        const int ra = severityRank(a.severity), rb = severityRank(b.severity);
        if (ra != rb)
            return ra < rb;
        const int oa = orderOf(a.id), ob = orderOf(b.id);
        if (oa != ob)
            return oa < ob;
        return a.id < b.id;
    });
}

namespace {

// One check's run with its failure turned into nothing.
QCoro::Task<std::optional<DiagnosticFinding>> runFailOpen(EnvBlockerCheck check, Ctx context)
{
    try {
        // The co_await has to stay inside the try: returning the task itself would let an
        // exception thrown after a suspension escape the handler.
        co_return co_await check.run(context);
    } catch (...) {
        logRateLimited(check.id, QStringLiteral("[env-blocker] check ") + check.id +
                                     QStringLiteral(" threw (fail-open → null, rate-limited 30m): ") +
                                     exceptionText(std::current_exception()) + QLatin1Char('\n'));
    }
    co_return std::nullopt;
}

} // namespace

// Both arguments are taken by value, since the list is needed for sorting after the coroutine may
// have been suspended.
QCoro::Task<QList<DiagnosticFinding>> runEnvBlockerChecks(Ctx context, QList<EnvBlockerCheck> checks)
{
    // A std::vector because the tasks can be moved but not copied.
    std::vector<QCoro::Task<std::optional<DiagnosticFinding>>> running;
    for (const EnvBlockerCheck &check : checks) {
        // Stays false when isApplicable throws, so the check is skipped. A check without that
        // function counts as applicable.
        bool applicable = false;
        try {
            applicable = !check.isApplicable || check.isApplicable();
        } catch (...) {
            logRateLimited(check.id + QStringLiteral(".isApplicable"),
                           QStringLiteral("[env-blocker] check ") + check.id +
                               QStringLiteral(" isApplicable threw (fail-open → skip, rate-limited 30m): ") +
                               exceptionText(std::current_exception()) + QLatin1Char('\n'));
        }
        if (applicable)
            running.push_back(runFailOpen(check, context));
    }
    QList<DiagnosticFinding> findings;
    // All tasks are already running by now, so awaiting them in turn does not put them one after
    // another; slow checks overlap.
    for (auto &task : running)
        if (std::optional<DiagnosticFinding> found = co_await std::move(task))
            findings.append(std::move(*found));
    sortBlockerFindings(findings, checks);
    co_return findings;
}

QCoro::Task<QList<DiagnosticFinding>> runEnvBlockerChecks(Ctx context)
{
    return runEnvBlockerChecks(std::move(context), envBlockerChecks());
}

QString envScanLine(const QString &reason, const QList<DiagnosticFinding> &findings)
{
    // arg() applies to the literal alone, so a percent sign in the reason is left as it is.
    // Without findings the line ends here, as in "[env-blocker] scan (periodic) → 0 finding(s)".
    QString line = QStringLiteral("[env-blocker] scan (") + reason + QStringLiteral(") → %1 finding(s)").arg(findings.size());
    if (findings.isEmpty())
        return line;
    QStringList parts;
    for (const DiagnosticFinding &f : findings)
        parts.append(f.id + QLatin1Char(':') + nameOf(f.severity) + QLatin1Char('/') + nameOf(f.status) +
                     QLatin1Char('(') + f.detail + QLatin1Char(')'));
    // logScan() cuts the line at this " | " to get its short form, so the separator must not
    // appear earlier in the line.
    return line + QStringLiteral(" | ") + parts.join(QStringLiteral("; "));
}

// Identifies a set of findings for the log gate. Parts are sorted, so order does not count, but
// detail is included: one more rival app in the text makes a new signature.
QString envScanSignature(const QList<DiagnosticFinding> &findings)
{
    QStringList parts;
    for (const DiagnosticFinding &f : findings)
        parts.append(QStringList{f.id, nameOf(f.severity), nameOf(f.status), f.detail}.join(QLatin1Char(':')));
    parts.sort();
    return parts.join(QStringLiteral("§"));
}

// ---------------------------------------------------------------------------

EnvBlockerScanner::EnvBlockerScanner(EnvBlockerProbes probes, QList<EnvBlockerCheck> checks, QObject *parent)
    : EnvBlockers(parent), m_probes(std::move(probes)), m_checks(std::move(checks)),
      m_gate{logGateThreshold(1800000, kEnvScanIntervalMs), {}, 0}
{
}

EnvBlockerScanner::~EnvBlockerScanner()
{
    *m_alive = false;
}

// May be called again while running: the subscription and timer are kept, the dismissals are
// forgotten and one more scan is asked for.
void EnvBlockerScanner::start(ProviderContainer &container)
{
    m_container = &container;
    m_dismissed.clear();
    // Compared below to tell whether subscribing already started a scan. On a repeated start there
    // is no first status call, so the count stays equal and the boot scan is requested.
    const int startedBefore = m_scansStarted;
    if (!m_subscribed) {
        m_subscribed = true;
        m_sawStatus = false;
        m_status = container.listen(
            coreStatusProvider,
            [this](const CoreStatus &previous, const CoreStatus &next) {
                // exchange() returns the old flag, so only the first call after subscribing counts
                // as first. It scans even though nothing has changed.
                const bool first = !std::exchange(m_sawStatus, true);
                if (!first && previous == next)
                    return;
                // The fingerprint is recorded on a change to connected, not when the first
                // reported status is already connected.
                if (!first && next == CoreStatus::connected)
                    QCoro::Task<void> recording = recordCoreFingerprint();
                QCoro::Task<QList<DiagnosticFinding>> scanning = scan(QStringLiteral("coreStatusChange"));
            },
            ListenOptions{true});
    }
    if (!m_periodic) {
        // The weak pointer expires with the scanner, so a late timer call does not touch a
        // destroyed object.
        std::weak_ptr<bool> alive = m_alive;
        m_periodic = clock().periodic(kEnvScanIntervalMs, [this, alive] {
            if (alive.lock())
                QCoro::Task<QList<DiagnosticFinding>> scanning = scan(QStringLiteral("periodic"));
        });
    }
    // The status's first call has just scanned; "boot" is that scan.
    if (m_scansStarted == startedBefore)
        QCoro::Task<QList<DiagnosticFinding>> boot = scan(QStringLiteral("boot"));
}

// Does not cancel a running scan. That scan still updates the last findings, but with the
// container gone publish() returns early and emits nothing. Clearing the flag and the timer lets a
// later start() set both up again.
void EnvBlockerScanner::stop()
{
    m_status = Subscription();
    m_subscribed = false;
    m_periodic.reset();
    resetLogGate(m_gate, std::nullopt);
    m_container = nullptr;
}

// Runs one scan at a time. A caller arriving meanwhile gets the running scan's findings, and its
// own reason does not appear in the log.
QCoro::Task<QList<DiagnosticFinding>> EnvBlockerScanner::scan(QString reason)
{
    if (m_inFlight) {
        // A copy, because the running scan resets m_inFlight before it completes the shot.
        OneShot<QList<DiagnosticFinding>> running = *m_inFlight;
        co_return co_await running;
    }
    std::weak_ptr<bool> alive = m_alive;
    ++m_scansStarted;
    m_inFlight.emplace();
    OneShot<QList<DiagnosticFinding>> done = *m_inFlight;
    auto context = std::make_shared<EnvBlockerContext>();
    context->readProxyConflictVerdict = [this] { return readProxyConflictVerdict(); };
    context->readCoreStatus = [this] { return readCoreStatus(); };
    context->readIsStarted = [this] { return readIsStarted(); };
    context->probes = m_probes;
    QList<DiagnosticFinding> findings;
    try {
        findings = co_await runEnvBlockerChecks(context, m_checks);
    } catch (...) {
        appLog(QStringLiteral("[env-blocker] runAll failed: ") + exceptionText(std::current_exception()));
    }
    // The scanner may have been destroyed during the await. Its members must not be touched then,
    // yet callers that joined still have to be released.
    if (!alive.lock()) {
        done.complete(findings);
        co_return findings;
    }
    // Cleared before publishing and completing, so whoever reacts to either and asks for a scan
    // starts a new one instead of joining this finished one.
    m_inFlight.reset();
    m_lastEndedMs = clock().monotonicMs();
    // Stored before publish(), which builds the shown list from it.
    m_last = findings;
    publish();
    logScan(reason, findings);
    done.complete(findings);
    co_return findings;
}

// Writes scans with a reason other than periodic in full. Periodic ones pass through the gate,
// which logs a change in full, a heartbeat now and then, and suppresses the rest.
void EnvBlockerScanner::logScan(const QString &reason, const QList<DiagnosticFinding> &findings)
{
    const QString line = envScanLine(reason, findings);
    // The part before the details; without findings there is no separator and this is the whole
    // line.
    const QString head = line.section(QStringLiteral(" | "), 0, 0);
    try {
        const QString signature = envScanSignature(findings);
        if (reason != QLatin1String("periodic")) {
            // Seeds the gate with what was just written, so a following periodic scan with the
            // same findings counts as a repeat.
            resetLogGate(m_gate, signature);
            appLog(line);
            return;
        }
        switch (gateRepeatedLog(m_gate, signature)) {
        case PeriodicLogAction::logChange:
            appLog(line);
            break;
        case PeriodicLogAction::logHeartbeat:
            appLog(head + QStringLiteral(" (×%1 unchanged in last 30m)").arg(m_gate.threshold));
            break;
        case PeriodicLogAction::suppress:
            break;
        }
    } catch (...) {
        // If the signature or the gate throws, the scan still leaves its short line each time,
        // while the reason for the failure is logged once per scanner.
        appLog(head);
        if (!std::exchange(m_gateFailureLogged, true))
            appLog(QStringLiteral("[env-blocker] scan log gate failed (ungated fallback): ") +
                   exceptionText(std::current_exception()));
    }
}

void EnvBlockerScanner::scanOnResume()
{
    // Skips the scan if the last one ended less than one interval ago. Before any scan has ended
    // there is no time to compare, so it goes ahead, or joins the one running.
    if (m_lastEndedMs && clock().monotonicMs() - *m_lastEndedMs < kEnvScanIntervalMs)
        return;
    QCoro::Task<QList<DiagnosticFinding>> scanning = scan(QStringLiteral("resume"));
}

// Reads the last scan's findings, not the shown ones, so dismissing a critical finding does not
// change the answer.
bool EnvBlockerScanner::hasCriticalFinding() const
{
    return std::any_of(m_last.cbegin(), m_last.cend(),
                       [](const DiagnosticFinding &f) { return f.severity == BlockerSeverity::critical; });
}

// Rebuilds the shown list from the last findings, without info entries and dismissed ids.
void EnvBlockerScanner::publish()
{
    if (m_container == nullptr)
        return;
    QList<DiagnosticFinding> shown;
    for (const DiagnosticFinding &f : m_last)
        if (f.severity != BlockerSeverity::info && !m_dismissed.contains(f.id))
            shown.append(f);
    // The signal goes out only when the shown list differs, so periodic scans with equal findings
    // do not disturb listeners.
    if (shown == m_published)
        return;
    m_published = shown;
    emit changed();
}

void EnvBlockerScanner::dismiss(const QString &id)
{
    // The id stays dismissed through later scans until start() clears the set. The finding itself
    // remains in m_last.
    m_dismissed.insert(id);
    publish();
}

void EnvBlockerScanner::runAction(const QString &id)
{
    // Only shown findings can be acted on; an unknown, dismissed or info id does nothing.
    for (const DiagnosticFinding &f : m_published)
        if (f.id == id) {
            f.action();
            return;
        }
}

// Gives none when stopped or when the provider throws. The rival app check then goes on to the
// process list.
std::optional<ProxyConflictVerdict> EnvBlockerScanner::readProxyConflictVerdict() const
{
    if (m_container == nullptr)
        return std::nullopt;
    try {
        return m_container->read(proxyConflictVerdictProvider);
    } catch (...) {
        return std::nullopt;
    }
}

// None here makes the core mutation check end without a finding.
std::optional<CoreStatus> EnvBlockerScanner::readCoreStatus() const
{
    if (m_container == nullptr)
        return std::nullopt;
    try {
        return m_container->read(coreStatusProvider);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> EnvBlockerScanner::readIsStarted() const
{
    if (m_container == nullptr)
        return std::nullopt;
    try {
        // Either sign is enough: the recorded intent counts even if the provider does not say
        // started, and when it is set the provider is not read.
        return StartIntent::instance().started() || m_container->read(isStartProvider);
    } catch (...) {
        return std::nullopt;
    }
}

EnvBlockerScanner &envBlockerScanner()
{
    // Created on first use and held by a plain pointer, so no static destructor runs for it at
    // exit, when other global objects may already be gone.
    static EnvBlockerScanner *scanner = new EnvBlockerScanner;
    return *scanner;
}

} // namespace bw
