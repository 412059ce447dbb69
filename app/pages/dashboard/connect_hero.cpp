/*
 * Turns taps on the connect button into start and stop requests and works out what the button
 * shows meanwhile. A tap flips the wish at once and schedules settleHeroStart() through the
 * debouncer; the settle asks the run switch, then replaces the wish with the run state the
 * providers report. Between the two, status() compares wish and run state to show the transition.
 * Provider subscriptions and the recovery view's signal make the button redraw when something
 * changes elsewhere.
 */
#include "pages/dashboard/connect_hero.h"

#include "core/core_recovery_view.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "pages/dashboard/hero_settle.h"
#include "system_proxy/settlement_flags.h"

#include <QPointer>

namespace bw {
namespace {

// The fallback runSwitch() returns while no controller is installed. It answers notReady, so a
// start wish settles through the same refusal path as with a real controller.
class AbsentRunSwitch final : public RunSwitch
{
public:
    QCoro::Task<StartRequestOutcome> updateStatus(bool wantRunning, bool) override
    {
        appLog(QStringLiteral("[start-gate] no controller attached; ignored ") +
                   (wantRunning ? QStringLiteral("start") : QStringLiteral("stop")),
               LogLevel::warning);
        co_return StartRequestOutcome::notReady;
    }
};

} // namespace

RunSwitch &runSwitch()
{
    // Static because runSwitch() returns a reference to it that must stay valid after the call.
    static AbsentRunSwitch absent;
    return installedRunSwitch().currentOr(absent);
}

// The wish starts out equal to the current run state, so a hero made while the app is running
// shows no transition.
ProviderConnectHero::ProviderConnectHero(ProviderContainer &container, QObject *parent)
    : ConnectHero(parent), m_container(container), m_desiredRunning(container.read(isStartProvider))
{
    auto rebuild = [this](auto, auto) { emit changed(); };
    m_subscriptions.push_back(m_container.listen(isStartProvider, [this](bool, bool running) {
        // A run state that differs from the wish wins over it and ends the pulse. One that agrees
        // with the wish leaves the pulse on until the settle clears it.
        if (running != m_desiredRunning) {
            m_desiredRunning = running;
            m_pulsing = false;
        }
        emit changed();
    }));
    m_subscriptions.push_back(m_container.listen(coreStatusProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(initProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(applyPreparingProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(systemProxyUnconfirmedProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(realTunEnableProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(startControlRunStateProvider, rebuild));
    connect(&coreRecoveryView(), &CoreRecoveryView::changed, this, &ConnectHero::changed);
}

ConnectButtonStatus ProviderConnectHero::status() const
{
    const CoreStatus core = m_container.read(coreStatusProvider);
    const bool running = m_container.read(isStartProvider);
    // The wish goes in as the running state, and its difference from the real one as the
    // transition flag: after a tap on a stopped app that is true and true, until isStartProvider
    // follows.
    return connectButtonState(core == CoreStatus::connecting, core, m_container.read(applyPreparingProvider),
                              m_container.read(initProvider), m_desiredRunning, running != m_desiredRunning,
                              m_container.read(systemProxyUnconfirmedProvider), coreRecoveryView().snapshot(),
                              m_container.read(realTunEnableProvider));
}

void ProviderConnectHero::tap()
{
    // The action is chosen from the wish, not from isStartProvider, so a second quick tap undoes
    // the first instead of repeating it.
    const HeroTapAction action =
        heroTapAction(m_container.read(coreStatusProvider), m_container.read(applyPreparingProvider),
                      m_container.read(initProvider), m_desiredRunning, coreRecoveryView().snapshot());
    if (action == HeroTapAction::suppressed)
        return;
    if (action == HeroTapAction::showRecoveryDialog) {
        heroNeighbours().showCoreRecoveryDialog();
        return;
    }
    const bool wish = !m_desiredRunning;
    // Only a start is checked against the account; a stop goes through whatever the account's
    // state. The check comes before the wish changes, so a blocked tap leaves the button as it
    // was.
    if (wish) {
        // A start the account cannot have is never attempted.
        if (const std::optional<BlockReason> reason = heroNeighbours().accountUnavailableReason()) {
            heroNeighbours().showAccountBlockedDialog(*reason);
            return;
        }
    }
    m_desiredRunning = wish;
    m_pulsing = wish;
    emit changed();
    // The hero may be destroyed before the delay ends, so it is held by a QPointer. The container
    // is held by a plain pointer and must outlive the pending call and the settle.
    ProviderContainer *container = &m_container;
    const QPointer<ProviderConnectHero> self(this);
    debouncer().call(
        FunctionTag::updateStatus, [container, self, wish] { settleHeroStart(*container, self, wish); },
        kHeroSettleDebounceMs);
}

QCoro::Task<> ProviderConnectHero::settleHeroStart(ProviderContainer &container, QPointer<ProviderConnectHero> hero,
                                                   bool wantRunning)
{
    try {
        // The system proxy setting is switched on before the start is requested, so the request
        // already finds it in the container. A stop leaves the setting alone.
        if (wantRunning)
            container.update(networkSettingProvider,
                             [](const NetworkProps &p) -> std::optional<NetworkProps> { return withSystemProxyOn(p); });
        const StartRequestOutcome result =
            co_await runSwitch().updateStatus(wantRunning, !container.read(initProvider));
        // A stop that is not accepted is neither logged nor announced here; the button just
        // returns to the real run state below.
        if (wantRunning && result != StartRequestOutcome::accepted) {
            appLog(QStringLiteral("[start-gate] hero settled as ") +
                       QString::fromLatin1(memberName(result).data(), qsizetype(memberName(result).size())), LogLevel::warning);
            if (const std::optional<QString> notice = heroStartNotice(result))
                heroNeighbours().showNotice(*notice);
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[start-gate] hero threw: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'),
               LogLevel::warning);
        if (wantRunning)
            heroNeighbours().showNotice(heroThrowNotice());
    } catch (...) {
        appLog(QStringLiteral("[start-gate] hero threw: unknown error\n"), LogLevel::warning);
        if (wantRunning)
            heroNeighbours().showNotice(heroThrowNotice());
    }
    // Checked after the co_await, during which the hero can be destroyed; from here on its members
    // are used.
    if (!hero)
        co_return;
    // Refused, failed and accepted requests all end here: the wish drops back to what the provider
    // says, so after a refused start the button shows stopped again.
    hero->m_desiredRunning = container.read(isStartProvider);
    hero->m_pulsing = false;
    // A start counts as failed only when the provider is not running and the core is not connected
    // either.
    if (wantRunning && !hero->m_desiredRunning && container.read(coreStatusProvider) != CoreStatus::connected)
        heroNeighbours().markStartupFailed(StartupFailureReason::coreDisconnected);
    emit hero->changed();
}

} // namespace bw
