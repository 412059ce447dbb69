#include "pages/dashboard/port_conflict_guide.h"

#include "models/state/named_page_push.h"

#include "pages/dashboard/proxy_conflict_banner.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "shell/app_shell_host.h"

#include <QPointer>
#include <QVariantMap>

namespace bw {

ConflictGuideHooks ConflictGuideHooks::real()
{
    ConflictGuideHooks hooks;
    hooks.resolve = [] { return proxyConflictDetector().resolveProxyConflict(); };
    hooks.rescan = [] { return proxyConflictDetector().rescanRivalApps(); };
    hooks.notice = [](const QString &text, int durationMs) {
        globalState().showNotifier(text, std::nullopt, false, durationMs);
    };
    return hooks;
}

const QList<ProxySwitchStep> &proxySwitchSteps()
{
    static const QList<ProxySwitchStep> steps{
        {QStringLiteral("1"), QStringLiteral("系统代理"), QStringLiteral("System Proxy"),
         QStringLiteral("这是冲突的根源，必须关"), true},
        {QStringLiteral("2"), QStringLiteral("虚拟网卡"), QStringLiteral("TUN Mode / Tun 模式"),
         QStringLiteral("会全局接管流量，绕过其他代理"), true},
        {QStringLiteral("3"), QStringLiteral("开机自启"), QStringLiteral("Auto Launch / Run at Startup"),
         QStringLiteral("不关的话下次开机又会冲突"), false},
    };
    return steps;
}

QStringList conflictGuideNames(const std::optional<ProxyConflictVerdict> &verdict, const QStringList &apps,
                               const QStringList &rememberedApps)
{
    if (verdict && !verdict->rivalApps.isEmpty())
        return verdict->rivalApps;
    if (!apps.isEmpty())
        return apps;
    return rememberedApps;
}

bool conflictGuideHasCulprit(const std::optional<ProxyConflictVerdict> &verdict, const QStringList &names)
{
    return !(verdict && verdict->state == ConflictState::portOccupiedNotOurs && names.isEmpty());
}

bool conflictGuideOffersRecheck(const std::optional<ProxyConflictVerdict> &verdict, const QStringList &names)
{
    return conflictGuideHasCulprit(verdict, names) && !(verdict && verdict->state == ConflictState::portOccupiedNotOurs);
}

QString conflictGuideRivalWhy(const std::optional<ProxyConflictVerdict> &verdict)
{
    const QString shared = QStringLiteral("Windows / macOS / Linux 的\"系统代理\"是全局唯一的设置，同一时间只能由一个程序占用。");
    const ConflictState state = verdict ? verdict->state : ConflictState::unknown;
    if (state == ConflictState::portOccupiedNotOurs)
        return shared + QStringLiteral("本次 Brindlewave 需要使用的网络端口已被占用，因此没有写入系统代理 —— "
                                       "浏览器等应用可能因此无法正常访问。");
    if (state == ConflictState::coexisting || state == ConflictState::residualThirdParty ||
        state == ConflictState::managed)
        return shared + QStringLiteral("当前的系统代理不是 Brindlewave 写入的，Brindlewave 的设置可能已被覆盖 —— "
                                       "浏览器等应用可能因此无法正常访问。");
    // Nothing wrong with the system proxy yet: only the running rivals are known.
    return shared + QStringLiteral("其它代理软件运行时，可能改写系统代理或用虚拟网卡接管流量 —— "
                                   "浏览器等应用可能因此无法正常访问。");
}

PortConflictGuideModel::PortConflictGuideModel(QObject *parent)
    : QObject(parent), m_container(installedRootContainer().current()), m_hooks(ConflictGuideHooks::real())
{
    if (m_container != nullptr)
        m_subscription = m_container->listen(
            proxyConflictVerdictProvider,
            [this](const std::optional<ProxyConflictVerdict> &, const std::optional<ProxyConflictVerdict> &) {
                emit changed();
            });
}

PortConflictGuideModel::PortConflictGuideModel(ProviderContainer &container, ConflictGuideHooks hooks,
                                               QObject *parent)
    : QObject(parent), m_container(&container), m_hooks(std::move(hooks))
{
    m_subscription = container.listen(
        proxyConflictVerdictProvider,
        [this](const std::optional<ProxyConflictVerdict> &, const std::optional<ProxyConflictVerdict> &) {
            emit changed();
        });
}

PortConflictGuideModel::~PortConflictGuideModel()
{
    *m_alive = false;
}

void PortConflictGuideModel::setApps(const QStringList &apps)
{
    if (apps == m_apps)
        return;
    m_apps = apps;
    emit changed();
}

std::optional<ProxyConflictVerdict> PortConflictGuideModel::verdict() const
{
    if (m_container == nullptr)
        return std::nullopt;
    return m_container->read(proxyConflictVerdictProvider);
}

QStringList PortConflictGuideModel::names() const
{
    return conflictGuideNames(verdict(), m_apps, m_remembered);
}

bool PortConflictGuideModel::hasCulprit() const
{
    return conflictGuideHasCulprit(verdict(), names());
}

bool PortConflictGuideModel::recheckOffered() const
{
    return conflictGuideOffersRecheck(verdict(), names());
}

QString PortConflictGuideModel::title() const
{
    return hasCulprit() ? QStringLiteral("其他代理软件冲突处理") : QStringLiteral("上网通道占用处理");
}

QVariantList PortConflictGuideModel::steps() const
{
    QVariantList out;
    for (const ProxySwitchStep &s : proxySwitchSteps())
        out.append(QVariantMap{{QStringLiteral("number"), s.number},
                               {QStringLiteral("title"), s.title},
                               {QStringLiteral("englishName"), s.englishName},
                               {QStringLiteral("note"), s.note},
                               {QStringLiteral("mustClose"), s.mustClose}});
    return out;
}

void PortConflictGuideModel::notice(const QString &text, int ms) const
{
    if (m_hooks.notice)
        m_hooks.notice(text, ms);
}

QCoro::Task<void> PortConflictGuideModel::opened()
{
    if (m_started)
        co_return;
    m_started = true;
    // Names given by the opener are trusted as they are; only a page opened
    // blind asks the process list.
    if (!m_apps.isEmpty() || !m_hooks.rescan)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QStringList> found;
    try {
        found = co_await m_hooks.rescan();
    } catch (...) {
        if (*alive)
            appLog(QStringLiteral("[proxy-conflict] guide: rescan apps failed: ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        co_return;
    }
    if (!*alive || !found || found->isEmpty())
        co_return;
    m_remembered = *found;
    emit changed();
}

QCoro::Task<void> PortConflictGuideModel::recheck()
{
    if (m_busy || !m_hooks.resolve)
        co_return;
    m_busy = true;
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    const ResolveOutcome outcome = co_await recheckConflict(m_hooks.resolve, QStringLiteral("guide"));
    if (!*alive)
        co_return;
    m_busy = false;
    emit changed();
    switch (outcome) {
    case ResolveOutcome::success:
        notice(QStringLiteral("Brindlewave的系统代理已重新写入，请重试一次"), 2000);
        emit closeRequested();
        break;
    case ResolveOutcome::stillConflict:
        notice(QStringLiteral("系统代理仍被占用，请按页面上的步骤逐项确认后再点"), 3000);
        break;
    case ResolveOutcome::stillOccupiedUnknown:
        notice(QStringLiteral("上网通道仍被占用。请按页面上的步骤逐项确认；若找不到占用的软件，重启一次电脑"), 4000);
        break;
    case ResolveOutcome::noEffect:
        notice(QStringLiteral("代理设置已写入，但系统未生效；请在系统的\"代理\"设置里手动确认一次"), 4000);
        break;
    case ResolveOutcome::notApplicable:
        notice(QStringLiteral("Brindlewave未在系统代理模式下运行，无需恢复"), 2000);
        emit closeRequested();
        break;
    }
}

void PortConflictGuideModel::start()
{
    (void)opened();
}

void PortConflictGuideModel::recheckNow()
{
    (void)recheck();
}

QCoro::Task<void> openConflictGuide(QObject *context, QStringList apps)
{
    const QVariant properties = QVariantMap{{QStringLiteral("apps"), apps}};
    const std::optional<QObject *> pushed =
        pushNamedPageFrom(context, QStringLiteral("PortConflictGuidePage"), properties);
    if (!pushed) {
        appLog(QStringLiteral("[proxy-conflict] guide page not shown: no navigator"), LogLevel::warning);
        co_return;
    }
    QPointer<QObject> page = *pushed;
    if (page.isNull()) {
        appLog(QStringLiteral("[proxy-conflict] guide page not shown: the navigator made none"), LogLevel::warning);
        co_return;
    }
    OneShot<bool> gone;
    QObject::connect(page.data(), &QObject::destroyed, [gone]() mutable { (void)gone.complete(true); });
    co_await gone;
}

} // namespace bw
