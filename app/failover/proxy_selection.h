#pragma once

// A user's choice of proxy in a group: stored in the current profile first,
// then sent to the core. A choice the core misses is not lost: the profile
// keeps it and the next apply carries it in the setup data.

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class CoreClient;
class Debouncer;
class ProfileStore;
class ProviderContainer;

// Where a stored or sent choice is announced; the failover manager and the
// line recommendation service install theirs. The defaults do nothing.
class ProxySelectionHooks
{
public:
    virtual ~ProxySelectionHooks() = default;
    // After a user's change reached the core.
    // Both are the failover manager's; until it is built they only mark
    // themselves.
    virtual void onUserChangedProxy(const QString &group);
    // After a user's choice was stored; a pending prompt for the group goes.
    virtual void dismissPromptOnManualChange(const QString &group, const QString &proxy);
};
inline Replaceable<ProxySelectionHooks *> &installedProxySelectionHooks()
{
    return processWideSlot<ProxySelectionHooks *>();
}
ProxySelectionHooks &proxySelectionHooks();

// Stores proxy as the current profile's choice for group; nothing when there
// is no current profile or the choice is already stored. False when the
// profile's row could not be written.
QCoro::Task<bool> persistProfileSelection(ProviderContainer &container, ProfileStore &store, QString group,
                                          QString proxy);

// Switches group to proxy in the core, then closes or resets the core's
// connections (by the closeConnections setting, not awaited) and asks for a
// new IP check. A user action is logged and announced. False when the core
// refused the change or did not answer; the caller's stored choice stays.
QCoro::Task<bool> changeProxyByUser(ProviderContainer &container, CoreClient &client, QString group, QString proxy,
                                    bool userAction = true);
// changeProxyByUser with the core's reply handed back: "" when it switched,
// its reason when it refused, nothing when it did not answer.
QCoro::Task<std::optional<QString>> changeProxyWithReply(ProviderContainer &container, CoreClient &client,
                                                         QString group, QString proxy, bool userAction = true);

// changeProxyByUser once 600 ms pass without a newer change (of any group),
// then refreshGroups. A failed change is logged as a warning and ends there.
void changeProxyDebounced(Debouncer &debouncer, ProviderContainer &container, CoreClient &client, QString group,
                          QString proxy, std::function<void()> refreshGroups);

// The proxy shown as selected in group, read once.
std::optional<QString> getSelectedProxyName(ProviderContainer &container, const QString &group);
// The proxy group carries traffic on, read once: the selected one, or the
// fallback the failover manager runs the group on in its place.
std::optional<QString> getCarriedProxyName(ProviderContainer &container, const QString &group);

// What a tap on a card did.
enum class SelectProxyOutcome { notSelectable, stored, unchanged, storeFailed };

// A tap on proxy's card in group: refused for groups that cannot be chosen
// (the notice is shown), otherwise the choice is stored and the debounced
// change started. Tapping the pinned proxy of a self-choosing group unpins.
QCoro::Task<SelectProxyOutcome> selectProxy(ProviderContainer &container, ProfileStore &store, Debouncer &debouncer,
                                            CoreClient &client, QString group, QString proxy,
                                            std::function<void()> refreshGroups);

} // namespace bw
