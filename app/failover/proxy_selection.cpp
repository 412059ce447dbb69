/*
 * Carries a user's choice of proxy into the current profile and into the core. selectProxy checks
 * the group, stores the choice through persistProfileSelection and then queues the core change on
 * the debouncer, which ends in changeProxyWithReply. Storing and changing are separate results:
 * the profile can hold a choice the core has not taken. The hooks tell other failover parts about
 * a manual change, and their exceptions are swallowed so that they cannot alter the result.
 */
#include "failover/proxy_selection.h"

#include "failover/failover_routes.h"
#include "platform/placeholder.h"

#include "core/app_state_ops.h"
#include "core/core_client.h"
#include "l10n/localized_texts.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"

namespace bw {

void ProxySelectionHooks::onUserChangedProxy(const QString &)
{
    placeholderReached(QStringLiteral("failover.manager"));
}

void ProxySelectionHooks::dismissPromptOnManualChange(const QString &, const QString &)
{
    placeholderReached(QStringLiteral("failover.switchPrompt"));
}

// Falls back to the base hooks, which only mark placeholders, so callers need no null check.
ProxySelectionHooks &proxySelectionHooks()
{
    static ProxySelectionHooks none;
    return installedProxySelectionHooks().currentOr(none);
}

// Returns true when the choice needs no saving: there is no current profile, or the map already
// holds it.
QCoro::Task<bool> persistProfileSelection(ProviderContainer &container, ProfileStore &store, QString group,
                                          QString proxy)
{
    std::optional<Profile> profile = container.read(currentProfileProvider);
    if (!profile)
        co_return true;
    // The contains test matters for an empty proxy: value() gives an empty string for a missing
    // group too, and the choice would pass as already stored.
    if (profile->selectedMap.contains(group) && profile->selectedMap.value(group) == proxy)
        co_return true;
    profile->selectedMap.insert(group, proxy);
    const StoreResult<qint64> written = co_await replaceProfileInList(container, store, std::move(*profile));
    if (!written.hasValue())
        appLog(QStringLiteral("[user-action] store selection failed group=%1 proxy=%2 error=%3")
                   .arg(group, proxy, written.error()),
               LogLevel::warning);
    // Runs after a failed save as well, since the user has made a choice either way.
    try {
        proxySelectionHooks().dismissPromptOnManualChange(group, proxy);
    } catch (...) {
    }
    co_return written.hasValue();
}

QCoro::Task<bool> changeProxyByUser(ProviderContainer &container, CoreClient &client, QString group, QString proxy,
                                    bool userAction)
{
    const std::optional<QString> reply =
        co_await changeProxyWithReply(container, client, std::move(group), std::move(proxy), userAction);
    // Only an empty reply is a success; a refusal with a reason and a missing reply both give
    // false. Callers that must tell them apart use changeProxyWithReply.
    co_return reply.has_value() && reply->isEmpty();
}

QCoro::Task<std::optional<QString>> changeProxyWithReply(ProviderContainer &container, CoreClient &client,
                                                         QString group, QString proxy, bool userAction)
{
    const std::optional<QString> reply = co_await client.changeProxy(ChangeProxyParams{group, proxy});
    // Starts the connection call without waiting for it, so the reply to the change is not held
    // up. The task is a parameter and so lives in the coroutine's own frame.
    auto settle = [](QCoro::Task<std::optional<bool>> task) -> QCoro::Task<void> { co_await std::move(task); };
    // Done whatever the core replied, also when it refused or gave no answer.
    if (container.read(appSettingProvider).closeConnections)
        (void)settle(client.closeConnections());
    else
        (void)settle(client.resetConnections());
    // Only the change of the number counts: raising it makes the provider's value differ from the
    // one before.
    container.set(checkIpNumProvider, container.read(checkIpNumProvider) + 1);
    if (userAction) {
        appLog(QStringLiteral("[user-action] 切换线路 group=") + group + QStringLiteral(" proxy=") + proxy);
        try {
            proxySelectionHooks().onUserChangedProxy(group);
        } catch (...) {
        }
    }
    co_return reply;
}

void changeProxyDebounced(Debouncer &debouncer, ProviderContainer &container, CoreClient &client, QString group,
                          QString proxy, std::function<void()> refreshGroups)
{
    // The container and the client are captured by reference and must outlive the debouncer's
    // pending call; the names are copied.
    debouncer.call(FunctionTag::changeProxy, [&container, &client, group, proxy, refreshGroups] {
        // Takes everything as parameters instead of captures: the lambda object is gone once the
        // outer call returns, while the coroutine may still be suspended.
        auto run = [](ProviderContainer *c, CoreClient *cl, QString g, QString p,
                      std::function<void()> refresh) -> QCoro::Task<void> {
            bool changed = false;
            try {
                changed = co_await changeProxyByUser(*c, *cl, g, p);
            } catch (const std::exception &e) {
                appLog(QStringLiteral("[user-action] changeProxy error group=%1 proxy=%2 error=%3")
                           .arg(g, p, QString::fromUtf8(e.what())),
                       LogLevel::warning);
                co_return;
            }
            if (!changed) {
                // The profile holds the choice; the next apply sends it.
                appLog(QStringLiteral("[user-action] changeProxy failed group=%1 proxy=%2").arg(g, p),
                       LogLevel::warning);
                co_return;
            }
            if (refresh)
                refresh();
        };
        (void)run(&container, &client, group, proxy, refreshGroups);
    });
}

std::optional<QString> getSelectedProxyName(ProviderContainer &container, const QString &group)
{
    return container.read(getSelectedProxyNameProvider(group));
}

// Maps the selected name through the current failover routes; without a selection there is nothing
// to map.
std::optional<QString> getCarriedProxyName(ProviderContainer &container, const QString &group)
{
    const std::optional<QString> selected = getSelectedProxyName(container, group);
    if (!selected)
        return std::nullopt;
    return carriedLine(container.read(failoverRoutesProvider), group, *selected);
}

QCoro::Task<SelectProxyOutcome> selectProxy(ProviderContainer &container, ProfileStore &store, Debouncer &debouncer,
                                            CoreClient &client, QString group, QString proxy,
                                            std::function<void()> refreshGroups)
{
    std::optional<GroupType> type;
    for (const Group &g : container.read(groupsProvider))
        if (g.name == group) {
            type = g.type;
            break;
        }
    const bool automatic = type && isAutoSelectGroupType(*type);
    // An unknown group is refused like one of an unsuitable type, before anything is stored or
    // sent.
    if (!type || (!automatic && *type != GroupType::Selector)) {
        globalState().showNotifier(LocalizedTexts().text(QStringLiteral("notSelectedTip")));
        co_return SelectProxyOutcome::notSelectable;
    }
    QString name = proxy;
    // Choosing the proxy an automatic group already reports sends an empty name instead. If the
    // group reports "A", choosing "A" stores "" and choosing "B" stores "B".
    if (automatic && container.read(getProxyNameProvider(group)) == std::optional<QString>(proxy))
        name.clear();
    // Read before the save, because afterwards the map would hold the new name and the choice
    // would look unchanged.
    const std::optional<Profile> before = container.read(currentProfileProvider);
    const bool unchanged = before && before->selectedMap.contains(group) && before->selectedMap.value(group) == name;
    const bool stored = co_await persistProfileSelection(container, store, group, name);
    // Queued even when the save failed or the choice was unchanged; the outcome returned below
    // speaks of the profile only, not of the core.
    changeProxyDebounced(debouncer, container, client, group, name, std::move(refreshGroups));
    co_return !stored ? SelectProxyOutcome::storeFailed
                      : (unchanged ? SelectProxyOutcome::unchanged : SelectProxyOutcome::stored);
}

} // namespace bw
