#include "diagnostics/line_health.h"

#include "core/core_client.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/with_timeout.h"
#include "shell/app_shell_host.h"

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

const QString kCustomExitNames[] = {QStringLiteral("🏠 自定义出口节点"), QStringLiteral("🏠 自定义出口"),
                                    QStringLiteral("🏠 家宽出口"), QStringLiteral("🏠 用户家宽")};

LineHealthResult unavailable(const QString &title, const QString &detail,
                             std::optional<QString> advice = std::nullopt)
{
    return LineHealthResult{LineHealthVerdict::unavailable, title, detail, std::move(advice), {}, {}, {}, {}, {}, {},
                            {}};
}

LineHealthResult stopped()
{
    return unavailable(QStringLiteral("检测已停止"), QStringLiteral("本次线路体检已取消。"));
}

LineHealthResult timedOutResult()
{
    return LineHealthResult{LineHealthVerdict::networkUnstable,
                            QStringLiteral("当前网络环境不稳定"),
                            QStringLiteral("本次检测超过 30 秒仍未完成。"),
                            QStringLiteral("建议稍后重试，或重启设备后再次检测。"),
                            {}, {}, {}, {}, {}, {}, {}};
}

QString fieldText(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }
QString fieldText(const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("null"); }

void logLineHealthEvent(const QString &event, const QList<std::pair<QString, QString>> &fields)
{
    try {
        QString line = QStringLiteral("[line-health-check] ") + event;
        for (const auto &[key, value] : fields)
            line += QLatin1Char(' ') + key + QLatin1Char('=') + value;
        appLog(line);
    } catch (...) {
    }
}

qint64 averageOrNone(const LineProbeResult &r) { return averageLatency(r).value_or(kNoKnownDelay); }

} // namespace

LineAccountGate accountGateForStatus(const QString &status)
{
    if (status == QLatin1String("disabled"))
        return {false, QStringLiteral("账户状态暂不可用"), QStringLiteral("当前账户已停用，请联系客服处理后再检测。")};
    if (status == QLatin1String("expired"))
        return {false, QStringLiteral("套餐状态暂不可用"), QStringLiteral("当前套餐已到期，请续费后再检测线路。")};
    if (status == QLatin1String("traffic_exhausted"))
        return {false, QStringLiteral("流量状态暂不可用"),
                QStringLiteral("当前流量已用完，请升级套餐或等待重置后再检测线路。")};
    return {};
}

bool isCustomExitProxy(const QString &name)
{
    return std::find(std::begin(kCustomExitNames), std::end(kCustomExitNames), name) != std::end(kCustomExitNames);
}

std::optional<DiagnosticFinding> findLocalConflict(const QList<DiagnosticFinding> &findings)
{
    static const QStringList ids = {QStringLiteral("vpn_conflict"), QStringLiteral("system_proxy"),
                                    QStringLiteral("port_conflict"), QStringLiteral("tun_mode")};
    for (const DiagnosticFinding &f : findings)
        if (ids.contains(f.id) && (f.status == DiagnosticStatus::warning || f.status == DiagnosticStatus::failed))
            return f;
    return std::nullopt;
}

std::optional<qint64> averageLatency(const LineProbeResult &result)
{
    if (result.delays.isEmpty())
        return std::nullopt;
    qint64 sum = 0;
    for (qint64 d : result.delays)
        sum += d;
    return qint64(std::llround(double(sum) / double(result.delays.size())));
}

bool isCandidatePoor(const LineProbeResult &result)
{
    const std::optional<qint64> avg = averageLatency(result);
    return !avg || *avg > 5000;
}

LineHealthResult resultForAccountGate(const LineAccountGate &gate)
{
    return unavailable(gate.title, gate.detail,
                       QStringLiteral("这类情况通常不是线路问题，处理账户状态后可以重新检测。"));
}

std::optional<qint64> LineHealthChecker::remainingCooldownMs() const
{
    if (!m_cooldownUntilMs)
        return std::nullopt;
    const qint64 left = *m_cooldownUntilMs - clock().nowMs();
    if (left < 0)
        return std::nullopt;
    return left;
}

void LineHealthChecker::armCooldown(int generation)
{
    if (generation == m_generation)
        m_cooldownUntilMs = clock().nowMs() + kLineHealthCooldownMs;
}

void LineHealthChecker::reset()
{
    ++m_generation;
    m_running = false;
    m_cooldownUntilMs.reset();
}

std::optional<Group> LineHealthChecker::pickHealthCheckGroup() const
{
    QList<Group> kept;
    for (const Group &g : m_in.groups())
        if (g.type == GroupType::Selector && !g.hidden.value_or(false))
            kept.append(g);
    if (kept.isEmpty())
        return std::nullopt;
    if (const std::optional<QString> current = m_in.currentGroupName())
        for (const Group &g : kept)
            if (g.name == *current && !resolveCurrentLine(g).isEmpty())
                return g;
    const OrderedMap<QString, QString> selected = m_in.selectedMap();
    for (const Group &g : kept)
        if (!selected.value(g.name).isEmpty())
            return g;
    for (const Group &g : kept)
        if (!g.now.value_or(QString()).isEmpty())
            return g;
    return kept.first();
}

QString LineHealthChecker::resolveCurrentLine(const Group &group) const
{
    return m_in.resolveSelection(group, m_in.groups(), m_in.selectedMap());
}

QList<LineCandidate> LineHealthChecker::pickLineCandidates(const Group &group, const QString &current) const
{
    const qint64 now = clock().nowMs();
    const LineRecommendationView state = m_in.recommendation();
    const QString url = m_in.testUrl(group.name);
    QList<LineCandidate> candidates;
    for (const Proxy &proxy : group.all) {
        const QString &name = proxy.name;
        if (name.isEmpty() || name == current)
            continue;
        const auto failed = state.failedAtMs.constFind(name);
        if (failed != state.failedAtMs.constEnd() && now - *failed < kFailedCandidateMemoryMs)
            continue;
        LineCandidate c;
        c.node = name;
        c.lineId = m_in.lineIdOf(name);
        if (c.lineId) {
            const auto until = state.switchedAwayUntilMs.constFind(*c.lineId);
            c.switchedAway = until != state.switchedAwayUntilMs.constEnd() && *until > now;
        }
        c.lastDelayMs = m_in.lastDelay(name, url).value_or(kNoKnownDelay);
        candidates.append(c);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const LineCandidate &a, const LineCandidate &b) {
        if (a.switchedAway != b.switchedAway)
            return !a.switchedAway;
        if (a.lastDelayMs != b.lastDelayMs)
            return a.lastDelayMs < b.lastDelayMs;
        return a.node < b.node;
    });
    return candidates.mid(0, 2);
}

QCoro::Task<LineProbeResult> LineHealthChecker::probeLineDelays(qint64 deadlineMs, QString node,
                                                                std::function<bool()> superseded, QStringList urls)
{
    LineProbeResult result;
    for (const QString &url : urls) {
        if (superseded())
            co_return result;
        const qint64 remaining = deadlineMs - clock().monotonicMs();
        if (remaining < 1) {
            result.timedOut = true;
            co_return result;
        }
        std::optional<qint64> delay;
        try {
            delay = co_await m_in.delayTest(node, url, std::min(kLineHealthProbeLimitMs, remaining));
        } catch (...) {
            delay.reset();
        }
        if (delay && *delay >= 1)
            result.delays.append(*delay);
    }
    co_return result;
}

QCoro::Task<LineHealthResult> LineHealthChecker::run(QList<DiagnosticFinding> findings,
                                                     std::function<bool()> isCancelled)
{
    const LineAccountGate gate = m_in.accountGate();
    if (!gate.ok)
        co_return resultForAccountGate(gate);
    if (m_running)
        co_return unavailable(QStringLiteral("正在检测中"), QStringLiteral("请等待当前线路体检完成。"));
    if (const std::optional<qint64> left = remainingCooldownMs()) {
        const qint64 minutes = std::max<qint64>(*left / 60000, 1);
        co_return unavailable(QStringLiteral("刚刚检测过"), QStringLiteral("为避免频繁检测影响体验，请稍后再试。"),
                              QStringLiteral("约 %1 分钟后可以再次检测。").arg(minutes));
    }
    m_running = true;
    const int generation = m_generation;
    auto superseded = [this, generation, isCancelled] {
        return m_generation != generation || (isCancelled && isCancelled());
    };
    LineHealthResult result;
    try {
        result = co_await runChecked(std::move(findings), superseded, generation);
    } catch (...) {
        logLineHealthEvent(QStringLiteral("error"), {{QStringLiteral("error"), exceptionText(std::current_exception())}});
        result = unavailable(QStringLiteral("暂时无法完成检测"), QStringLiteral("线路体检过程中遇到异常，请稍后再试。"));
    }
    if (m_generation == generation)
        m_running = false;
    co_return result;
}

QCoro::Task<LineHealthResult> LineHealthChecker::runChecked(QList<DiagnosticFinding> findings,
                                                            std::function<bool()> superseded, int generation)
{
    const qint64 deadline = clock().monotonicMs() + kLineHealthBudgetMs;
    if (const std::optional<DiagnosticFinding> conflict = findLocalConflict(findings))
        co_return LineHealthResult{LineHealthVerdict::localConflict,
                                   QStringLiteral("可能存在本机网络冲突"),
                                   QStringLiteral("检测到本机网络环境可能受其他代理/VPN 或系统设置影响。"),
                                   conflict->suggestion.value_or(QStringLiteral("建议关闭其他代理软件，或重启设备后再试。")),
                                   {}, {}, {}, {}, {}, {}, {}};
    if (!m_in.proxyRunning())
        co_return unavailable(QStringLiteral("请先连接后再检测"), QStringLiteral("线路体检需要在代理连接运行时进行。"));
    const std::optional<Group> group = pickHealthCheckGroup();
    if (!group)
        co_return unavailable(QStringLiteral("未找到可检测的线路分组"),
                              QStringLiteral("当前配置中没有可用于线路体检的选择分组。"));
    const QString current = resolveCurrentLine(*group);
    if (current.isEmpty())
        co_return unavailable(QStringLiteral("未找到当前线路"),
                              QStringLiteral("当前分组没有明确的已选线路，请在线路页手动选择后再试。"));
    if (isCustomExitProxy(current))
        co_return unavailable(
            QStringLiteral("链式代理模式不参与线路体检"),
            QStringLiteral("当前已选用「🏠 自定义出口」走链式出口。体检只针对我们的节点；如需检查自定义出口的连通性，请到「设置 - 高级 - 链式代理」中点击\"测试连接\"。"));

    const QString u = m_in.testUrl(group->name);
    const QString c = m_in.connectivityUrl();
    if (superseded())
        co_return stopped();
    const LineProbeResult currentProbe = co_await probeLineDelays(deadline, current, superseded, {u, u, c});
    if (superseded())
        co_return stopped();
    if (currentProbe.timedOut)
        co_return timedOutResult();

    QList<std::pair<LineCandidate, LineProbeResult>> probed;
    for (const LineCandidate &candidate : pickLineCandidates(*group, current)) {
        if (superseded())
            co_return stopped();
        const LineProbeResult probe = co_await probeLineDelays(deadline, candidate.node, superseded, {u, c});
        if (superseded())
            co_return stopped();
        if (probe.timedOut)
            co_return timedOutResult();
        probed.append({candidate, probe});
    }
    std::stable_sort(probed.begin(), probed.end(), [](const auto &a, const auto &b) {
        return averageOrNone(a.second) < averageOrNone(b.second);
    });
    const std::pair<LineCandidate, LineProbeResult> *best = nullptr;
    for (const auto &entry : probed)
        if (!entry.second.delays.isEmpty()) {
            best = &entry;
            break;
        }
    const std::optional<qint64> p = averageLatency(currentProbe);
    const std::optional<qint64> bestAvg = best ? averageLatency(best->second) : std::nullopt;
    logLineHealthEvent(QStringLiteral("result"),
                       {{QStringLiteral("group"), group->name},
                        {QStringLiteral("current"), current},
                        {QStringLiteral("current_avg"), fieldText(p)},
                        {QStringLiteral("candidate_count"), QString::number(probed.size())},
                        {QStringLiteral("best"), fieldText(best ? std::optional<QString>(best->first.node) : std::nullopt)},
                        {QStringLiteral("best_avg"), fieldText(bestAvg)}});

    const LineAccountGate gate = m_in.accountGate();
    if (!gate.ok)
        co_return resultForAccountGate(gate);

    const std::optional<qint64> currentLineId = m_in.lineIdOf(current);
    const bool currentBad = !p || *p > 5000;
    const bool bestGood = bestAvg && (*bestAvg <= 1999 || (p && double(*bestAvg) < 0.6 * double(*p)));
    if (currentBad && bestGood) {
        armCooldown(generation);
        co_return LineHealthResult{LineHealthVerdict::suggestSwitch,
                                   QStringLiteral("建议尝试切换线路"),
                                   QStringLiteral("当前网络到这条线路连接不理想，检测到一条表现更好的可用线路。"),
                                   QStringLiteral("切换后你可以在线路页随时改回原线路。"),
                                   group->name,
                                   current,
                                   currentLineId,
                                   best->first.node,
                                   best->first.lineId,
                                   p,
                                   bestAvg};
    }
    const bool everyCandidatePoor =
        !probed.isEmpty() &&
        std::all_of(probed.cbegin(), probed.cend(), [](const auto &e) { return isCandidatePoor(e.second); });
    if (!p || everyCandidatePoor)
        co_return LineHealthResult{LineHealthVerdict::networkUnstable,
                                   QStringLiteral("当前网络环境不稳定"),
                                   QStringLiteral("当前线路和少量候选线路表现都不理想。"),
                                   QStringLiteral("建议稍后重试，或重启设备后再次检测。"),
                                   group->name, current, currentLineId, {}, {}, p, {}};
    armCooldown(generation);
    co_return LineHealthResult{
        LineHealthVerdict::normal,
        QStringLiteral("当前连接看起来正常"),
        p ? QStringLiteral("当前线路检测延迟约 %1ms。").arg(*p) : QStringLiteral("当前线路完成了检测。"),
        QStringLiteral("如果你仍感觉慢，可能与目标网站、本地网络、运营商在特定时段的限制或更复杂的网络阻断有关。"),
        group->name, current, currentLineId, {}, {}, p, {}};
}

LineHealthInputs defaultLineHealthInputs()
{
    auto container = []() -> ProviderContainer * { return installedRootContainer().current(); };
    LineHealthInputs in;
    in.accountGate = [] {
        const std::optional<UserInfo> user = accountSession().currentUser();
        return user ? accountGateForStatus(user->accountStatus) : LineAccountGate{};
    };
    in.proxyRunning = [container] {
        ProviderContainer *c = container();
        return c != nullptr && c->read(isStartProvider);
    };
    in.groups = [container] {
        ProviderContainer *c = container();
        return c != nullptr ? c->read(groupsProvider) : QList<Group>();
    };
    in.currentGroupName = [container]() -> std::optional<QString> {
        ProviderContainer *c = container();
        if (c == nullptr)
            return std::nullopt;
        const std::optional<Profile> profile = c->read(currentProfileProvider);
        return profile ? profile->currentGroupName : std::nullopt;
    };
    in.selectedMap = [container] {
        ProviderContainer *c = container();
        if (c == nullptr)
            return OrderedMap<QString, QString>();
        const std::optional<Profile> profile = c->read(currentProfileProvider);
        return profile ? profile->selectedMap : OrderedMap<QString, QString>();
    };
    in.resolveSelection = [](const Group &group, const QList<Group> &groups, const OrderedMap<QString, QString> &map) {
        return diagnosticsNeighbours().resolveLineSelection(group, groups, map);
    };
    in.lineIdOf = [](const QString &node) { return diagnosticsNeighbours().lineIdOf(node); };
    in.recommendation = [] { return diagnosticsNeighbours().lineRecommendation(); };
    in.lastDelay = [container](const QString &node, const QString &url) -> std::optional<qint64> {
        ProviderContainer *c = container();
        if (c == nullptr)
            return std::nullopt;
        const std::optional<qint64> delay = c->read(getDelayProvider(DelayKey{node, url}));
        if (delay && *delay > 0)
            return delay;
        return std::nullopt;
    };
    in.testUrl = [container](const std::optional<QString> &group) {
        ProviderContainer *c = container();
        return c != nullptr ? c->read(realTestUrlProvider(group)) : QString();
    };
    in.delayTest = [](QString node, QString url, qint64 limitMs) -> QCoro::Task<std::optional<qint64>> {
        CoreClient *client = CoreClient::installed().current();
        if (client == nullptr)
            co_return std::nullopt;
        const std::optional<std::optional<Delay>> answer =
            co_await withTimeout(client->asyncTestDelay(node, url), limitMs);
        if (!answer || !*answer)
            co_return std::nullopt;
        co_return (*answer)->value;
    };
    in.connectivityUrl = [] {
        const std::optional<QString> set = preferences().getString(kConnectivityTestUrlKey);
        return set && !set->isEmpty() ? *set : kDefaultConnectivityTestUrl;
    };
    return in;
}

LineHealthChecker &lineHealthChecker()
{
    static LineHealthChecker checker(defaultLineHealthInputs());
    return checker;
}

void resetLineHealthChecker()
{
    lineHealthChecker().reset();
    logLineHealthEvent(QStringLiteral("account_state_cleared"), {});
}

} // namespace bw
