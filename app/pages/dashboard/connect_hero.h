#pragma once

// The state behind the connect button: what it shows, whether it pulses, and
// what a tap does. The block draws whatever hero it is given; the default
// one works over the providers and hands start and stop to the installed
// run switch.

#include "platform/replaceable.h"
#include "platform/state/provider_container.h"
#include "system_proxy/connect_button.h"

#include <QPointer>

#include <QObject>
#include <qcoro/qcorotask.h>

#include <vector>

namespace bw {

class ConnectHero : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual ConnectButtonStatus status() const = 0;
    // The pulse runs after a start request until the run state settles.
    virtual bool pulsing() const = 0;
    virtual void tap() = 0;

signals:
    // After every change of status() or pulsing().
    void changed();
};

// Where a tap's start or stop goes. The app's runtime installs the app
// controller; until then a request is logged, nothing starts and the answer
// is notReady. initialising: the start takes the start-up path, because the
// app is not initialised yet.
class RunSwitch
{
public:
    virtual ~RunSwitch() = default;
    virtual QCoro::Task<StartRequestOutcome> updateStatus(bool wantRunning, bool initialising) = 0;
};

inline Replaceable<RunSwitch *> &installedRunSwitch()
{
    return processWideSlot<RunSwitch *>();
}
RunSwitch &runSwitch();

// The hero over the providers. A tap toggles the wish at once (optimistic)
// and settles it 300 ms later through the debouncer under updateStatus, so of
// quick taps only the last wish is settled.
class ProviderConnectHero final : public ConnectHero
{
    Q_OBJECT

public:
    explicit ProviderConnectHero(ProviderContainer &container, QObject *parent = nullptr);

    ConnectButtonStatus status() const override;
    bool pulsing() const override { return m_pulsing; }
    // onHeroTap: refusals happen inside.
    void tap() override;
    bool desiredRunning() const { return m_desiredRunning; }

    // One settle of a wish. The notices appear even when the hero is gone by
    // then; its view state and the failed-start hand-off only while it lives.
    static QCoro::Task<> settleHeroStart(ProviderContainer &container, QPointer<ProviderConnectHero> hero,
                                         bool wantRunning);

private:

    ProviderContainer &m_container;
    bool m_desiredRunning = false;
    bool m_pulsing = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace bw
