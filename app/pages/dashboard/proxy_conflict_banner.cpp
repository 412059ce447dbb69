#include "pages/dashboard/proxy_conflict_banner.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/app_state_providers.h"
#include "pages/dashboard/port_conflict_guide.h"

namespace bw {

QCoro::Task<ResolveOutcome> recheckConflict(std::function<QCoro::Task<ResolveOutcome>()> resolve, QString who)
{
    try {
        co_return co_await resolve();
    } catch (...) {
        appLog(QStringLiteral("[proxy-conflict] ") + who + QStringLiteral(": resolve threw: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    co_return ResolveOutcome::noEffect;
}

ConflictBannerHooks ConflictBannerHooks::real()
{
    ConflictBannerHooks hooks;
    hooks.cleanResidual = [] { return proxyConflictDetector().cleanResidual(); };
    hooks.resolve = [] { return proxyConflictDetector().resolveProxyConflict(); };
    hooks.dismiss = [] { proxyConflictDetector().dismissCurrentConflict(); };
    hooks.openGuide = [](const QStringList &apps) { (void)openConflictGuide(nullptr, apps); };
    hooks.notice = [](const QString &text, int durationMs) {
        globalState().showNotifier(text, std::nullopt, false, durationMs);
    };
    return hooks;
}

bool conflictBannerShown(const std::optional<ProxyConflictVerdict> &verdict)
{
    if (!verdict || verdict->dismissed)
        return false;
    return verdict->state == ConflictState::residualThirdParty || verdict->state == ConflictState::coexisting ||
           verdict->state == ConflictState::portOccupiedNotOurs;
}

ConflictBannerText conflictBannerText(const ProxyConflictVerdict &verdict, bool tunActive)
{
    const QStringList &apps = verdict.rivalApps;
    switch (verdict.state) {
    case ConflictState::portOccupiedNotOurs: {
        const QString consequence = tunActive
                                        ? QStringLiteral("虽然已开启虚拟网卡（TUN），但浏览器等仍可能打不开网页")
                                        : QStringLiteral("可能导致浏览器等打不开网页（即使 Brindlewave 显示已连接）");
        if (!apps.isEmpty()) {
            const QString names = apps.join(QStringLiteral("、"));
            return {QStringLiteral("检测到「") + names + QStringLiteral("」正在运行"),
                    QStringLiteral("同时检测到「") + names +
                        QStringLiteral("」正在运行。多个代理工具同时运行可能影响系统代理，") + consequence +
                        QStringLiteral("。为排除冲突，请先完全退出「") + names +
                        QStringLiteral("」后重试;不清楚怎么退出?点下面「查看处理方法」看图文步骤。")};
        }
        return {QStringLiteral("网页可能打不开"),
                QStringLiteral("Brindlewave 需要使用的网络端口已被占用，") + consequence +
                    QStringLiteral("。如果你正在运行其它代理 / 加速软件，请先完全退出它再重试;没有找到的话，可以重启一次电脑后"
                                   "再试 —— 点下面「查看处理方法」看图文步骤。")};
    }
    case ConflictState::residualThirdParty:
        return {QStringLiteral("系统里残留了旧的代理设置"),
                QStringLiteral("可能影响浏览器访问。一键清理仅会关闭系统代理开关，不会改动您的网络配置。")};
    case ConflictState::coexisting:
        if (apps.isEmpty())
            return {QStringLiteral("系统代理设置已被更改"),
                    QStringLiteral("当前的系统代理不是Brindlewave写入的，Brindlewave的设置可能已被覆盖，这可能导致浏览器无法正常访问。"
                                   "如果你正在运行其它代理 / 加速软件，请先完全退出它再重试。")};
        return {QStringLiteral("系统代理设置已被更改"),
                QStringLiteral("同时检测到 ") + apps.join(QStringLiteral(" 和 ")) +
                    QStringLiteral(" 正在运行;当前的系统代理不是Brindlewave写入的，这可能导致浏览器无法正常访问。")};
    case ConflictState::clean:
    case ConflictState::managed:
    case ConflictState::residualSelf:
    case ConflictState::unknown:
        break;
    }
    return {};
}

QStringList conflictBannerButtons(ConflictState state)
{
    switch (state) {
    case ConflictState::residualThirdParty:
        return {QStringLiteral("clean")};
    case ConflictState::portOccupiedNotOurs:
        return {QStringLiteral("guide")};
    case ConflictState::coexisting:
        return {QStringLiteral("guide"), QStringLiteral("resolved")};
    case ConflictState::clean:
    case ConflictState::managed:
    case ConflictState::residualSelf:
    case ConflictState::unknown:
        break;
    }
    return {};
}

ProxyConflictBannerModel::ProxyConflictBannerModel(ProviderContainer &container, ConflictBannerHooks hooks,
                                                   QObject *parent)
    : QObject(parent), m_container(container), m_hooks(std::move(hooks))
{
    m_subscriptions[0] = container.listen(
        proxyConflictVerdictProvider,
        [this](const std::optional<ProxyConflictVerdict> &, const std::optional<ProxyConflictVerdict> &) {
            emit changed();
        });
    m_subscriptions[1] = container.listen(realTunEnableProvider, [this](bool, bool) { emit changed(); });
}

ProxyConflictBannerModel::~ProxyConflictBannerModel()
{
    *m_alive = false;
}

std::optional<ProxyConflictVerdict> ProxyConflictBannerModel::verdict() const
{
    return m_container.read(proxyConflictVerdictProvider);
}

bool ProxyConflictBannerModel::shown() const
{
    return conflictBannerShown(verdict());
}

QString ProxyConflictBannerModel::title() const
{
    const std::optional<ProxyConflictVerdict> v = verdict();
    return conflictBannerShown(v) ? conflictBannerText(*v, m_container.read(realTunEnableProvider)).title : QString();
}

QString ProxyConflictBannerModel::body() const
{
    const std::optional<ProxyConflictVerdict> v = verdict();
    return conflictBannerShown(v) ? conflictBannerText(*v, m_container.read(realTunEnableProvider)).body : QString();
}

QStringList ProxyConflictBannerModel::buttons() const
{
    const std::optional<ProxyConflictVerdict> v = verdict();
    return conflictBannerShown(v) ? conflictBannerButtons(v->state) : QStringList();
}

void ProxyConflictBannerModel::notice(const QString &text, int ms) const
{
    if (m_hooks.notice)
        m_hooks.notice(text, ms);
}

QCoro::Task<void> ProxyConflictBannerModel::cleanUp()
{
    if (m_busy || !m_hooks.cleanResidual)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const ResidualCleanOutcome outcome = co_await m_hooks.cleanResidual();
    if (!*alive)
        co_return;
    switch (outcome) {
    case ResidualCleanOutcome::cleared:
        notice(QStringLiteral("已关闭系统代理"), 3000);
        break;
    case ResidualCleanOutcome::noActionNeeded:
        notice(QStringLiteral("当前状态已变化,无需清理"), 5000);
        break;
    case ResidualCleanOutcome::needsAdminUnresolved:
        notice(QStringLiteral("系统代理仍未关闭,可重试或改用增强模式"), 5000);
        break;
    }
}

QCoro::Task<void> ProxyConflictBannerModel::recheck()
{
    if (m_busy || !m_hooks.resolve)
        co_return;
    m_busy = true;
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    const ResolveOutcome outcome = co_await recheckConflict(m_hooks.resolve, QStringLiteral("banner"));
    if (!*alive)
        co_return;
    m_busy = false;
    emit changed();
    switch (outcome) {
    case ResolveOutcome::success:
        notice(QStringLiteral("Brindlewave的代理已恢复"), 2000);
        break;
    case ResolveOutcome::stillConflict:
        notice(QStringLiteral("系统代理仍被占用，请按\"查看处理方法\"操作"), 3000);
        break;
    case ResolveOutcome::stillOccupiedUnknown:
        notice(QStringLiteral("上网通道仍被占用，请按\"查看处理方法\"排查"), 3000);
        break;
    case ResolveOutcome::noEffect:
        notice(QStringLiteral("代理已写入但系统未生效，请在系统的\"代理\"设置里手动确认一次"), 4000);
        break;
    case ResolveOutcome::notApplicable:
        notice(QStringLiteral("Brindlewave未在系统代理模式下运行，无需恢复"), 2000);
        break;
    }
}

void ProxyConflictBannerModel::clean()
{
    (void)cleanUp();
}

void ProxyConflictBannerModel::resolved()
{
    (void)recheck();
}

void ProxyConflictBannerModel::guide()
{
    const std::optional<ProxyConflictVerdict> v = verdict();
    if (m_hooks.openGuide)
        m_hooks.openGuide(v ? v->rivalApps : QStringList());
}

void ProxyConflictBannerModel::dismiss()
{
    if (m_hooks.dismiss)
        m_hooks.dismiss();
}

} // namespace bw
