#include "pages/dashboard/system_proxy_failure_card.h"

#include "controller/app_controller_init.h"
#include "models/state/page_feedback.h"
#include "models/records/app_log.h"
#include "models/state/named_page_push.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/one_shot.h"
#include "system_proxy/admin_shell.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"

namespace bw {

namespace {

QCoro::Task<bool> askTunOneTime()
{
    OneShot<bool> answer;
    pageFeedback().showAppDialog(QStringLiteral("TunOneTimeDialog"), {}, [answer](std::optional<QVariant> result) mutable {
        // Closing without a choice counts as no.
        (void)answer.complete(result && result->typeId() == QMetaType::Bool && result->toBool());
    });
    co_return co_await answer;
}

} // namespace

FailureCardHooks FailureCardHooks::real()
{
    FailureCardHooks hooks;
    hooks.retryWrite = [](QStringList bypass, int port) {
        return runStartProxy(std::move(bypass), QStringLiteral("retry-card"), port);
    };
    hooks.elevatedWrite = [](QStringList bypass, int port) { return elevatedReapply(std::move(bypass), port); };
    hooks.confirmTunOneTime = &askTunOneTime;
    hooks.markTunOneTime = &setTunAutoFallback;
    hooks.openDiagnosis = [] {
        if (!pushNamedPageFrom(nullptr, QStringLiteral("NetworkDiagnosisPage"), QVariantMap()))
            appLog(QStringLiteral("[proxy] failure card: network diagnosis not opened: no navigator"),
                   LogLevel::warning);
    };
    hooks.notice = [](const QString &text, int durationMs) {
        globalState().showNotifier(text, std::nullopt, false, durationMs);
    };
    return hooks;
}

SystemProxyFailureCard::SystemProxyFailureCard(ProviderContainer &container, FailureCardHooks hooks, QObject *parent)
    : QObject(parent), m_container(container), m_hooks(std::move(hooks))
{
    m_subscriptions[0] = container.listen(proxyStateProvider, [this](const ProxyState &before, const ProxyState &after) {
        // A retry that came back wedged is offered again once the port or
        // the run state moved on.
        if (m_noResponse && (before.port != after.port || before.isStart != after.isStart))
            m_noResponse = false;
        emit changed();
    });
    auto announce = [this](bool, bool) { emit changed(); };
    m_subscriptions[1] = container.listen(systemProxyUnconfirmedProvider, announce);
    m_subscriptions[2] = container.listen(systemProxyNeedsElevationProvider, announce);
    m_subscriptions[3] = container.listen(systemProxyElevatedUnconfirmedProvider, announce);
    m_subscriptions[4] = container.listen(systemProxyShadowedProvider, announce);
    m_subscriptions[5] = container.listen(realTunEnableProvider, announce);
    m_subscriptions[6] = container.listen(
        proxyConflictVerdictProvider,
        [this](const std::optional<ProxyConflictVerdict> &, const std::optional<ProxyConflictVerdict> &) {
            emit changed();
        });
}

SystemProxyFailureCard::~SystemProxyFailureCard()
{
    *m_alive = false;
}

bool SystemProxyFailureCard::managed() const
{
    if (m_hooks.managed)
        return m_hooks.managed();
    const std::optional<ProxyConflictVerdict> verdict = m_container.read(proxyConflictVerdictProvider);
    return verdict && verdict->state == ConflictState::managed;
}

bool SystemProxyFailureCard::tunActive() const
{
    return m_container.read(realTunEnableProvider);
}

SystemProxyFailureCard::FixGate SystemProxyFailureCard::readGate() const
{
    FixGate gate;
    gate.state = m_container.read(proxyStateProvider);
    gate.tun = tunActive();
    gate.managed = managed();
    gate.notOurs = classifyPortOwner(gate.state.port) == PortOwnership::notOurs;
    gate.stillNeedsPriv = m_container.read(systemProxyNeedsElevationProvider);
    return gate;
}

void SystemProxyFailureCard::logClosedGate(const QString &fix, const FixGate &gate, bool withPriv)
{
    appLog(QStringLiteral("[proxy] ") + fix + QStringLiteral(" skipped — gate closed at click (notOurs=") +
           boolText(gate.notOurs) + QStringLiteral(" managed=") + boolText(gate.managed) + QStringLiteral(" tun=") + boolText(gate.tun) +
           (withPriv ? QStringLiteral(" stillNeedsPriv=") + boolText(gate.stillNeedsPriv) : QString()) +
           QStringLiteral(" isStart=") + boolText(gate.state.isStart) + QStringLiteral(" systemProxy=") +
           boolText(gate.state.systemProxy) + QStringLiteral(" port=") + QString::number(gate.state.port) +
           QStringLiteral("); leaving failure shown."));
}

bool SystemProxyFailureCard::shown() const
{
    return m_container.read(systemProxyUnconfirmedProvider) && m_container.read(proxyStateProvider).systemProxy;
}

FailureCardCause SystemProxyFailureCard::cause() const
{
    if (m_container.read(systemProxyShadowedProvider))
        return FailureCardCause::autoProxy;
    if (managed())
        return FailureCardCause::managed;
    if (m_container.read(systemProxyElevatedUnconfirmedProvider))
        return FailureCardCause::authorisedButIneffective;
    if (m_container.read(systemProxyNeedsElevationProvider))
        return FailureCardCause::needsAuthorisation;
    if (tunActive() && m_container.read(systemProxyUnconfirmedProvider) && m_container.read(proxyStateProvider).systemProxy)
        return FailureCardCause::tunUnconfirmed;
    return FailureCardCause::other;
}

QString SystemProxyFailureCard::message() const
{
    switch (cause()) {
    case FailureCardCause::autoProxy:
        return QStringLiteral("系统里开启了“自动代理”，会优先于本应用生效，导致代理没能接管。点下方“怎么关闭？”按几步关掉，或改用虚拟网卡模式。");
    case FailureCardCause::managed:
        return QStringLiteral("这台电脑的网络由公司或组织的策略管理，普通模式可能无法生效。建议切换到虚拟网卡模式。");
    case FailureCardCause::authorisedButIneffective:
        return QStringLiteral("已经授权过了，但系统还是没让它生效，可能被其它网络程序占用。建议切换到虚拟网卡模式，或重启应用 / 电脑后再试。");
    case FailureCardCause::needsAuthorisation:
        return QStringLiteral("这台电脑修改系统网络设置需要管理员授权 —— 标准（非管理员）账户、或受公司/组织管理的电脑都会这样。点“去授权”输入密码即可 —— 关闭时同样会问一次。");
    case FailureCardCause::tunUnconfirmed:
        return QStringLiteral("虚拟网卡已开，但网络接管还没确认生效。网页能正常打开就不用管；如果打不开，点下方“查看诊断”看下一步。");
    case FailureCardCause::other:
        break;
    }
    return QStringLiteral("网络没能正常接管，可能被 VPN、安全软件或系统设置挡住了。点下方“查看诊断”看看怎么办。");
}

FailureCardPrimary SystemProxyFailureCard::primary() const
{
    const FailureCardCause c = cause();
    if (c == FailureCardCause::managed || c == FailureCardCause::authorisedButIneffective ||
        c == FailureCardCause::autoProxy)
        return FailureCardPrimary::none;
    if (m_busy)
        return FailureCardPrimary::busy;
    if (m_noResponse)
        return FailureCardPrimary::noResponse;
    if (c == FailureCardCause::needsAuthorisation)
        return FailureCardPrimary::authorise;
    if (c == FailureCardCause::tunUnconfirmed)
        return FailureCardPrimary::diagnosis;
    return FailureCardPrimary::retry;
}

QString SystemProxyFailureCard::primaryName() const
{
    switch (primary()) {
    case FailureCardPrimary::none:
        return QStringLiteral("none");
    case FailureCardPrimary::busy:
        return QStringLiteral("busy");
    case FailureCardPrimary::noResponse:
        return QStringLiteral("noResponse");
    case FailureCardPrimary::authorise:
        return QStringLiteral("authorise");
    case FailureCardPrimary::diagnosis:
        return QStringLiteral("diagnosis");
    case FailureCardPrimary::retry:
        break;
    }
    return QStringLiteral("retry");
}

bool SystemProxyFailureCard::tunButton() const
{
    return !tunActive();
}

QString SystemProxyFailureCard::tunHint() const
{
    if (!tunActive())
        return {};
    return cause() == FailureCardCause::needsAuthorisation
               ? QStringLiteral("虚拟网卡已开；若网页仍打不开，请先点上方“去授权”")
               : QStringLiteral("虚拟网卡已开；若网页仍打不开，请点“查看诊断”看下一步");
}

QCoro::Task<void> SystemProxyFailureCard::retrySystemProxyFromCard()
{
    if (m_busy || m_noResponse)
        co_return;
    m_busy = true;
    emit changed();
    const FixGate gate = readGate();
    const ProxyState &state = gate.state;
    if (gate.notOurs || gate.managed || gate.tun || !state.isStart || !state.systemProxy) {
        logClosedGate(QStringLiteral("retry-card"), gate, false);
        m_container.set(systemProxyUnconfirmedProvider, true);
        m_busy = false;
        emit changed();
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const ProxyWriteOutcome outcome =
        co_await m_hooks.retryWrite(withDefaultBypassDomains(state.bassDomain), int(state.port));
    if (!*alive)
        co_return;
    m_container.set(systemProxyUnconfirmedProvider, outcome.wedged || !outcome.ok);
    m_busy = false;
    m_noResponse = outcome.wedged;
    emit changed();
}

QCoro::Task<void> SystemProxyFailureCard::elevatedReapplyFromCard()
{
    if (m_busy)
        co_return;
    m_busy = true;
    emit changed();
    const FixGate gate = readGate();
    const ProxyState &state = gate.state;
    if (!state.isStart || !state.systemProxy || gate.managed || gate.notOurs || (gate.tun && !gate.stillNeedsPriv)) {
        logClosedGate(QStringLiteral("elevated-reapply"), gate, true);
        m_busy = false;
        emit changed();
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const ProxyWriteOutcome outcome =
        co_await m_hooks.elevatedWrite(withDefaultBypassDomains(state.bassDomain), int(state.port));
    if (!*alive)
        co_return;
    if (outcome.ok) {
        m_container.set(systemProxyUnconfirmedProvider, false);
        m_container.set(systemProxyNeedsElevationProvider, false);
    } else {
        m_container.set(systemProxyUnconfirmedProvider, true);
        if (outcome.shadowedByAutoConfig) {
            m_container.set(systemProxyShadowedProvider, true);
            m_container.set(systemProxyNeedsElevationProvider, false);
            m_container.set(systemProxyElevatedUnconfirmedProvider, false);
        } else if (outcome.wrote) {
            m_container.set(systemProxyElevatedUnconfirmedProvider, true);
            m_container.set(systemProxyNeedsElevationProvider, false);
            m_container.set(systemProxyShadowedProvider, false);
            if (m_hooks.notice)
                m_hooks.notice(QStringLiteral("已授权,但系统代理仍未生效,建议改用虚拟网卡,或重启应用 / 电脑后再试"),
                               kIneffectiveNoticeMs);
        }
    }
    m_busy = false;
    emit changed();
}

QCoro::Task<void> SystemProxyFailureCard::enableTunOneTime()
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool confirmed = m_hooks.confirmTunOneTime ? co_await m_hooks.confirmTunOneTime() : false;
    if (!confirmed || !*alive || !shown())
        co_return;
    if (m_hooks.markTunOneTime)
        co_await m_hooks.markTunOneTime();
    if (!*alive)
        co_return;
    m_container.update(patchClashConfigProvider, [](const ClashConfig &c) -> std::optional<ClashConfig> {
        if (c.tun.enable)
            return std::nullopt;
        ClashConfig next = c;
        next.tun.enable = true;
        return next;
    });
}

void SystemProxyFailureCard::retry()
{
    (void)retrySystemProxyFromCard();
}

void SystemProxyFailureCard::authorise()
{
    (void)elevatedReapplyFromCard();
}

void SystemProxyFailureCard::diagnosis()
{
    if (m_hooks.openDiagnosis)
        m_hooks.openDiagnosis();
}

void SystemProxyFailureCard::tunOneTime()
{
    (void)enableTunOneTime();
}

} // namespace bw
