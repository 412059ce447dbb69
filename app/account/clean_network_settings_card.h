#pragma once

// The card at the foot of the login page when a leftover of our system proxy
// was remembered from an earlier run (or the last stop needed rights to clear
// it): one button cleans it up, asking for administrator rights when a plain
// clear is refused. Once nothing is left to do it hides for the page's life.

#include "models/records/enums_system_proxy.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

struct CleanNetworkSettingsHooks
{
    // True when a remembered leftover reads back as one we can clear;
    // stillShown is asked after the probe.
    std::function<QCoro::Task<bool>(std::function<bool()> stillShown)> probe;
    std::function<QCoro::Task<ResidualCleanOutcome>()> clean;
    static CleanNetworkSettingsHooks real();
};

class CleanNetworkSettingsCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    // Over the app's root container; without one the card never shows.
    explicit CleanNetworkSettingsCard(QObject *parent = nullptr);
    CleanNetworkSettingsCard(ProviderContainer &container, CleanNetworkSettingsHooks hooks, QObject *parent = nullptr);
    ~CleanNetworkSettingsCard() override;

    bool shown() const;
    bool busy() const { return m_busy; }
    bool confirmedClearable() const { return m_confirmedClearable; }
    bool done() const { return m_done; }
    QString message() const { return m_message; }

    // The check when the card is created; runs once.
    QCoro::Task<void> probeOnce();
    QCoro::Task<void> cleanUp();

    Q_INVOKABLE void start();
    Q_INVOKABLE void clean();

signals:
    void changed();

private:
    ProviderContainer *m_container = nullptr;
    CleanNetworkSettingsHooks m_hooks;
    Subscription m_subscription;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_probed = false;
    bool m_busy = false;
    bool m_confirmedClearable = false;
    bool m_done = false;
    QString m_message;
};

} // namespace bw
