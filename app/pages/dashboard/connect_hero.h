#pragma once

// The state behind the connect button: what it shows, whether it pulses, and
// what a tap does. The block draws whatever hero it is given; the default
// one works over the providers and hands start and stop to the installed
// run switch.

#include "platform/replaceable.h"
#include "platform/state/provider_container.h"
#include "system_proxy/connect_button.h"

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

// Where a tap's start or stop goes. The app controller installs itself;
// until then a request is logged and nothing starts.
class RunSwitch
{
public:
    virtual ~RunSwitch() = default;
    virtual QCoro::Task<> updateStatus(bool wantRunning) = 0;
};

inline Replaceable<RunSwitch *> &installedRunSwitch()
{
    return processWideSlot<RunSwitch *>();
}
RunSwitch &runSwitch();

class ProviderConnectHero final : public ConnectHero
{
    Q_OBJECT

public:
    explicit ProviderConnectHero(ProviderContainer &container, QObject *parent = nullptr);

    ConnectButtonStatus status() const override;
    bool pulsing() const override { return m_pulsing; }
    void tap() override;

private:
    QCoro::Task<> settle(bool wantRunning);

    ProviderContainer &m_container;
    bool m_desiredRunning = false;
    bool m_pulsing = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace bw
