#pragma once

// The providers view's operations: refreshing one provider or all of them
// through the core, replacing a provider's entry in the list, and loading a
// local file into a provider.

#include "models/records/core_proxies.h"
#include "platform/expected.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// What the view needs of the running core; the app controller's side
// installs it over the core client.
class ProviderCoreOps
{
public:
    virtual ~ProviderCoreOps() = default;
    // None when the core gave no answer.
    virtual QCoro::Task<std::optional<QString>> updateExternalProvider(QString name) = 0;
    virtual QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name) = 0;
    virtual QCoro::Task<std::optional<QString>> sideLoadExternalProvider(QString name, QString data) = 0;
    // Reads the proxy groups again, after the debounce.
    virtual void updateGroupsDebounced() = 0;
};
inline Replaceable<ProviderCoreOps *> &installedProviderCoreOps() { return processWideSlot<ProviderCoreOps *>(); }

// The text a refresh fails with when the core never answered: a core that
// hangs has refreshed nothing.
QString coreDidNotAnswerText();

// "provider_" + name: the key of the provider's isUpdatingProvider flag.
QString providerItemKey(const QString &name);

struct ProviderSections
{
    QList<ExternalProvider> proxy;
    QList<ExternalProvider> rule;
};
// The "Proxy" and "Rule" providers in the list's order; other types are left out.
ProviderSections providerSections(const QList<ExternalProvider> &providers);

// Replaces the entry with the provider's name in a copy of the list; none, or
// a name the list does not hold, changes nothing.
void replaceProviderEntry(ProviderContainer &container, const std::optional<ExternalProvider> &provider);

// Asks the core to update the provider and reads its entry again. The empty
// text is success; otherwise the core's message (or coreDidNotAnswerText()).
// Raises when the entry cannot be read back. The updating flag is up for the
// whole run.
QCoro::Task<QString> refreshExternalProvider(ProviderContainer &container, ProviderCoreOps &core,
                                             ExternalProvider provider);

struct ProviderRefreshFailure
{
    QString name;
    QString message;
    bool operator==(const ProviderRefreshFailure &) const = default;
};

// Refreshes every listed provider at once and reads the groups again. The
// failures come in the order their refreshes ended; a refresh that raised is
// one of them, with its error's text.
QCoro::Task<QList<ProviderRefreshFailure>> updateAllProviders(ProviderContainer &container, ProviderCoreOps &core);

// Where an uploaded file may be written for a provider whose file the core
// reports at path: only a regular file (or nothing yet) inside the
// application-support directory, reached without a symbolic link. The
// cleaned path to write, or why not.
Expected<QString, QString> providerUploadTarget(const std::optional<QString> &path);

// Picks a file and loads it into the provider: written to the provider's
// file, handed to the core, the entry read again and the groups refreshed.
// Nothing picked, or a provider without a file, does nothing. Raises on a
// refused target, a file over the picker's cap, bytes that are not UTF-8, a
// failed write or a core error; nothing is written or sent for the first
// three.
QCoro::Task<> uploadProviderFile(ProviderContainer &container, ProviderCoreOps &core, ExternalProvider provider);

} // namespace bw
