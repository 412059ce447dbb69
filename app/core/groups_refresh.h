#pragma once

// The core's own view of the running configuration, read back into
// groupsProvider and providersProvider after an apply, after core
// initialisation and whenever pages or core events ask for it.
//
// A refresh may carry a still-current check: once it answers false the
// refresh belongs to an apply, account or profile that has been replaced,
// and it neither writes nor clears what the newer owner shows.

#include "core/proxies_reply_reader.h"
#include "models/records/core_proxies.h"
#include "platform/expected.h"
#include "platform/json.h"
#include "platform/replaceable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

class CoreClient;
class CoreInvokeHealth;
class Debouncer;
class ProviderContainer;

class GroupsRefresh final
{
public:
    // The arguments of the groups fetch's retry: its waits add up to at
    // most 950 ms.
    static constexpr qint64 kRetryDelayMs = 250;
    static constexpr double kRetryFactor = 2.0;
    static constexpr qint64 kRetryJitterMs = 100;

    GroupsRefresh(ProviderContainer &container, CoreClient &client, CoreInvokeHealth &health, Debouncer &debouncer);
    ~GroupsRefresh();
    GroupsRefresh(const GroupsRefresh &) = delete;
    GroupsRefresh &operator=(const GroupsRefresh &) = delete;

    // Never fails to its caller except when writing groupsProvider fails: an
    // exhausted fetch clears the groups and may hand the core to recovery.
    // An empty isCurrent counts as always current.
    QCoro::Task<void> updateGroups(std::function<bool()> isCurrent = {});
    // Fails when the core's provider list does not decode.
    QCoro::Task<void> updateProviders(std::function<bool()> isCurrent = {});
    // The refresh after an apply, logged under its correlation id. A failing
    // providers refresh is only logged; a failing groups refresh reaches the
    // caller when it awaits the refresh, else it is logged and the providers
    // are left as they are.
    QCoro::Task<void> refreshGroupsAndProviders(QString cid, std::function<bool()> isCurrent,
                                                bool awaitGroupsRefresh = true);
    // updateGroups without a check, once calls have gone quiet for 600 ms.
    void updateGroupsDebounced();

private:
    QCoro::Task<QList<Group>> fetchGroupsAttempt(std::function<bool()> isCurrent);
    void onGroupsFailed(const QString &error, const std::function<bool()> &isCurrent);

    ProviderContainer &m_container;
    CoreClient &m_client;
    CoreInvokeHealth &m_health;
    Debouncer &m_debouncer;
    // A refresh still running when its owner goes checks it after each wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The core's provider list as decoded JSON; an error names what did not read.
Expected<QList<ExternalProvider>, QString> readExternalProviders(const Json &value);

// The refresh of the running app; the owner of the core link installs it.
// Without one, nothing is refreshed.
inline Replaceable<GroupsRefresh *> &installedGroupsRefresh() { return processWideSlot<GroupsRefresh *>(); }

} // namespace bw
