#pragma once

// The application's standing reactions to state changes: two invisible hosts
// the root places around its content. CoreObserverHost starts the services
// that watch the core and the network and turns page and settings changes
// into refreshes, saves and DNS changes; AppStateObserverHost routes the
// core's events to their handlers and turns profile, settings, log and run
// state changes into controller, core and recovery calls. Every reaction
// swallows its own failures.

#include "api/public_ip_check_trigger.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QObject>

#include <optional>
#include <vector>

namespace bw {

class CoreClient;
class CoreEventHandlers;

// The calls into services that live elsewhere. Their owners install an
// implementation; until then each call only logs that nobody took it (the
// lifecycle observer, scanner, detector and admin refresh do nothing), and
// marks its seam as reached through placeholderReached.
class ObserverActions
{
public:
    virtual ~ObserverActions() = default;

    // --- started by CoreObserverHost ---
    virtual void observeLifecycle();
    virtual void attachProxyConflictDetector();
    virtual void startEnvBlockerScanner();
    virtual void stopServices() {}
    virtual void refreshIsAdmin(bool force);

    // --- reactions ---
    virtual void checkPublicIp();
    // restore on: put the saved DNS list back; off: add the built-in server.
    virtual void restoreSystemDns(bool restore);
    // Starts an apply and returns without waiting for it.
    virtual void applyProfile(bool force);
    // The core settings push, once the parameters have been quiet for
    // kCoreSettingsPushDelayMs; a failure is logged and shown as a notice.
    virtual void updateConfigDebounced(ProviderContainer &container, CoreClient &client);
};

inline Replaceable<ObserverActions *> &installedObserverActions() { return processWideSlot<ObserverActions *>(); }
ObserverActions &observerActions();

class CoreObserverHost final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kCheckIpDebounceMs = 300;

    explicit CoreObserverHost(ProviderContainer &container, QObject *parent = nullptr);
    // Stops the services it started.
    ~CoreObserverHost() override;

    // The first show; later calls do nothing.
    void start();

private:
    ProviderContainer &m_container;
    bool m_started = false;
    std::vector<Subscription> m_subscriptions;
};

class AppStateObserverHost final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLogsKept = 2000;
    static constexpr int kRequestsKept = 500;

    // handlers may be null (no core events are routed then).
    AppStateObserverHost(ProviderContainer &container, CoreClient &client, CoreEventHandlers *handlers,
                         QObject *parent = nullptr);
    ~AppStateObserverHost() override;

    // The first show; later calls do nothing.
    void start();

private:
    ProviderContainer &m_container;
    CoreClient &m_client;
    CoreEventHandlers *m_handlers;
    bool m_started = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace bw
