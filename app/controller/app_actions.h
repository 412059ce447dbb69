#pragma once

// The user-facing switches of the app: the tray, the hot keys, the dashboard
// and the settings end in these. Each changes one field of one provider (or
// starts or stops the proxy) and returns before the effect it starts is done;
// the providers' listeners carry the change on to the core, the system proxy
// and the screens.

#include "controller/controller_neighbours.h"
#include "models/records/enums_core_link.h"
#include "platform/state/provider_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// What the actions reach outside the providers. A port left empty does
// nothing; the runtime fills them from the controller and the rooms above.
struct AppActionPorts
{
    std::function<QCoro::Task<StartResult>(bool start)> updateStatus;
    std::function<qint64()> startsInFlight;
    std::function<void()> requestIpRecheck;
    std::function<QCoro::Task<void>()> clearTunAutoFallback;
    // The proxies page's current group.
    std::function<void(QString name)> updateCurrentGroupName;
    // Stores the choice in the current profile, then switches the core.
    std::function<QCoro::Task<void>(QString group, QString proxy)> persistProfileSelection;
    std::function<QCoro::Task<void>(QString group, QString proxy)> changeProxyByUser;
};

// What updateStart asks for, given the state it finds.
struct StartToggle
{
    bool request = false;
    // A stop that cancels a start still on its way.
    bool cancelling = false;
};
StartToggle decideStartToggle(bool started, qint64 startsInFlight, bool desiredRunning);
// The notice a start that ended so shows; none for those only logged.
std::optional<QString> startRefusalNotice(StartResult result);
inline constexpr const char *kStartCancelledNotice = "已取消本次启动";

class AppActions final
{
public:
    AppActions(ProviderContainer &container, AppActionPorts ports);
    ~AppActions();
    AppActions(const AppActions &) = delete;
    AppActions &operator=(const AppActions &) = delete;

    void updateStart();
    void toggleSystemProxy();
    void toggleTun();
    void changeMode(Mode mode);
    // Cycles rule, global, direct; an unknown mode stays.
    void patchCoreConfig();
    void toggleAutoLaunch();
    void toggleShowTrayTitle();
    void selectProxyFromTray(const QString &group, const QString &proxy);

private:
    static QCoro::Task<void> settleStart(AppActionPorts ports, bool request, bool cancelling);
    static QCoro::Task<void> selectProxy(AppActionPorts ports, QString group, QString proxy);

    ProviderContainer &m_container;
    AppActionPorts m_ports;
};

} // namespace bw
