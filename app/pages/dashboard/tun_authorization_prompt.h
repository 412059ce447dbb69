#pragma once

// The card at the top of the dashboard's column while the core is known not
// to be authorised for TUN: one tap runs the permission wizard, "暂不" puts
// the prompt off.

#include "platform/state/provider_container.h"
#include "system_proxy/connect_button.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

class InstallGate;

// isAdmin known false and the prompt not put off.
extern const Provider<bool> tunAuthPromptVisibleProvider;

// Puts the prompt off; nothing when it already is.
void dismissTunAuthPrompt(ProviderContainer &container);

struct TunPromptHooks
{
    std::function<QCoro::Task<PermissionWizardResult>(bool forced)> wizard;
    std::function<QCoro::Task<void>(bool force)> refreshIsAdmin;
    static TunPromptHooks real(ProviderContainer &container);
};

class TunAuthorizationPromptModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    TunAuthorizationPromptModel(ProviderContainer &container, InstallGate &gate, TunPromptHooks hooks,
                                QObject *parent = nullptr);
    ~TunAuthorizationPromptModel() override;

    // Also waits for the install location to be known good.
    bool shown() const;
    bool busy() const { return m_busy; }

    QCoro::Task<void> authorizeTunFromPrompt();

    Q_INVOKABLE void authorize();
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    ProviderContainer &m_container;
    InstallGate &m_gate;
    TunPromptHooks m_hooks;
    Subscription m_subscription;
    QMetaObject::Connection m_gateConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_busy = false;
};

} // namespace bw
