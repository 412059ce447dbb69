#include "system_proxy/reapply_card.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "system_proxy/admin_shell.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"

namespace bw {

namespace {

QString b(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool reapplyGate(const ProxyState &state, bool tun, bool managed, bool needsElevation)
{
    if (!state.isStart || !state.systemProxy || managed || classifyPortOwner(state.port) == PortOwnership::notOurs)
        return false;
    return tun ? needsElevation : true;
}

ReapplyWrites ReapplyWrites::real()
{
    return ReapplyWrites{
        [](QStringList bypass, int port) { return elevatedReapply(std::move(bypass), port); },
        [](QStringList bypass, int port) {
            return runStartProxy(std::move(bypass), QStringLiteral("diag-reapply"), port);
        },
    };
}

ReapplySystemProxyCard::ReapplySystemProxyCard(ProviderContainer &container, ReapplyWrites writes, QObject *parent)
    : QObject(parent), m_container(container), m_writes(std::move(writes))
{
    m_state = container.listen(proxyStateProvider, [this](const ProxyState &before, const ProxyState &after) {
        if ((before.port != after.port || before.isStart != after.isStart) && (m_exhausted || m_lastOk)) {
            m_exhausted = false;
            m_lastOk = false;
        }
        emit changed();
    });
    auto announce = [this](bool, bool) { emit changed(); };
    m_flags[0] = container.listen(systemProxyNeedsElevationProvider, announce);
    m_flags[1] = container.listen(systemProxyElevatedUnconfirmedProvider, announce);
    m_flags[2] = container.listen(systemProxyShadowedProvider, announce);
}

ReapplySystemProxyCard::~ReapplySystemProxyCard()
{
    *m_alive = false;
}

void ReapplySystemProxyCard::setSystemProxyProblem(bool problem)
{
    m_problem = problem;
    emit changed();
}

void ReapplySystemProxyCard::setShadowedByAutoConfig(bool shadowed)
{
    m_shadowedInput = shadowed;
    emit changed();
}

void ReapplySystemProxyCard::setManaged(bool managed)
{
    m_managed = managed;
    emit changed();
}

bool ReapplySystemProxyCard::shown() const
{
    return reapplyGate(m_container.read(proxyStateProvider), m_container.read(realTunEnableProvider), m_managed,
                       m_container.read(systemProxyNeedsElevationProvider)) &&
           !m_container.read(systemProxyElevatedUnconfirmedProvider) && !m_shadowedInput &&
           !m_container.read(systemProxyShadowedProvider);
}

QString ReapplySystemProxyCard::title() const
{
    return emphasised() ? QStringLiteral("系统代理可能未生效") : QStringLiteral("重新应用系统代理");
}

QString ReapplySystemProxyCard::text() const
{
    return emphasised()
               ? QStringLiteral("检测到系统代理可能未正确生效。若网页打不开、浏览器提示未联网,点此重新应用系统代理设置。")
               : QStringLiteral("已连接但网页打不开、浏览器提示未联网时,可点此重新应用系统代理设置。");
}

QString ReapplySystemProxyCard::buttonText() const
{
    return emphasised() ? QStringLiteral("重新应用") : QStringLiteral("重新应用系统代理");
}

QString ReapplySystemProxyCard::exhaustedText()
{
    return QStringLiteral("重试无响应,请改用虚拟网卡或重启");
}

void ReapplySystemProxyCard::activate()
{
    // The task runs on by itself; its end is announced through changed().
    (void)press();
}

QCoro::Task<void> ReapplySystemProxyCard::press()
{
    if (m_busy || m_exhausted)
        co_return;
    const ProxyState state = m_container.read(proxyStateProvider);
    const bool tun = m_container.read(realTunEnableProvider);
    const bool managed = m_managed;
    const bool needsElevation = m_container.read(systemProxyNeedsElevationProvider);
    if (!reapplyGate(state, tun, managed, needsElevation)) {
        appLog(QStringLiteral("[proxy] diag-reapply skipped — gate closed at click (isStart=") + b(state.isStart) +
               QStringLiteral(" systemProxy=") + b(state.systemProxy) + QStringLiteral(" tun=") + b(tun) +
               QStringLiteral(" managed=") + b(managed) + QStringLiteral(" needsPriv=") + b(needsElevation) +
               QStringLiteral(" port=") + QString::number(state.port) + QLatin1Char(')'));
        emit notice(needsElevation ? QStringLiteral("当前无法重新应用（端口被占用或由组织策略控制）")
                                   : QStringLiteral("当前不是系统代理模式或端口被占用,已跳过"),
                    kGateClosedNoticeMs);
        co_return;
    }
    m_busy = true;
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    QStringList bypass = withDefaultBypassDomains(state.bassDomain);
    const int port = int(state.port);
    const ProxyWriteOutcome outcome = needsElevation ? co_await m_writes.elevated(std::move(bypass), port)
                                                     : co_await m_writes.plain(std::move(bypass), port);
    if (!*alive)
        co_return;
    if (needsElevation) {
        if (outcome.ok) {
            m_container.set(systemProxyNeedsElevationProvider, false);
            m_container.set(systemProxyUnconfirmedProvider, false);
        } else if (outcome.shadowedByAutoConfig) {
            m_container.set(systemProxyUnconfirmedProvider, true);
            m_container.set(systemProxyShadowedProvider, true);
            m_container.set(systemProxyNeedsElevationProvider, false);
            m_container.set(systemProxyElevatedUnconfirmedProvider, false);
        } else if (outcome.wrote) {
            m_container.set(systemProxyElevatedUnconfirmedProvider, true);
            m_container.set(systemProxyNeedsElevationProvider, false);
        }
    }
    m_busy = false;
    m_lastOk = outcome.ok;
    if (outcome.wedged)
        m_exhausted = true;
    emit changed();
    QString message;
    if (outcome.wedged)
        message = QStringLiteral("重新应用无响应,建议改用虚拟网卡或重启应用");
    else if (outcome.ok)
        message = QStringLiteral("已重新应用系统代理");
    else if (outcome.shadowedByAutoConfig)
        message = QStringLiteral("系统开启了「自动代理配置/自动代理发现」,盖过了本应用的代理。请在系统设置关闭这两项,或改用虚拟网卡");
    else if (needsElevation && outcome.wrote)
        message = QStringLiteral("已授权,但系统代理仍未生效,建议改用虚拟网卡,或重启应用 / 电脑后再试");
    else if (needsElevation)
        message = QStringLiteral("未完成授权,系统代理仍未生效,可改用虚拟网卡,或重启应用 / 电脑后再试");
    else
        message = QStringLiteral("重新应用未完全成功,可改用虚拟网卡,或重启应用 / 电脑后再试");
    emit notice(message, outcome.ok ? kOkNoticeMs : kOtherNoticeMs);
}

} // namespace bw
