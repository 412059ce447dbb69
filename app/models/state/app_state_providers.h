#pragma once

// The live runtime state of the UI and of the link to the core, one provider
// per value. At start-up the container is seeded from the initial AppState
// (buildAppStateOverrides), so the defaults below only show in a container
// built without those seeds, as tests build them.
//
// Bounded lists announce a change only when a new wrapper is stored: append
// through appendAnnounced() where watchers must hear of the entry, in place
// through read(...).append() where they need not (the app's own log lines).

#include "models/records/core_proxies.h"
#include "models/records/enums_account.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_pages.h"
#include "models/records/log.h"
#include "models/records/page_states.h"
#include "models/records/platform_ui.h"
#include "models/records/profile.h"
#include "models/records/tracker_info.h"
#include "models/records/traffic.h"
#include "models/state/database_streams.h"
#include "platform/state/provider_container.h"

#include <QSet>

namespace bw {

// Whether the app controller's initialisation has run; turns true once.
inline const StateProvider<bool> initProvider{"initProvider", false, Lifetime::lasting};
inline const StateProvider<bool> backBlockProvider{"backBlockProvider", false, Lifetime::lasting};
inline const StateProvider<PageLabel> currentPageLabelProvider{"currentPageLabelProvider", PageLabel::dashboard,
                                                               Lifetime::lasting};
inline const StateProvider<QList<Package>> packagesProvider{"packagesProvider", QList<Package>(), Lifetime::lasting};
// Bumped by one to rebuild proxy lists sorted by delay.
inline const StateProvider<qint64> sortNumProvider{"sortNumProvider", qint64(0), Lifetime::lasting};
inline const StateProvider<ViewSize> viewSizeProvider{"viewSizeProvider", ViewSize(), Lifetime::lasting};
inline const StateProvider<double> sideWidthProvider{"sideWidthProvider", 0.0, Lifetime::lasting};
// The delay shown per test URL and proxy name.
inline const StateProvider<DelayMap> delayDataSourceProvider{"delayDataSourceProvider", DelayMap(),
                                                             Lifetime::lasting};
// The proxy groups as the running core reports them.
inline const StateProvider<QList<Group>> groupsProvider{"groupsProvider", QList<Group>(), Lifetime::lasting};
// Bumped by one to ask for a fresh public-IP check.
inline const StateProvider<qint64> checkIpNumProvider{"checkIpNumProvider", qint64(0), Lifetime::lasting};
inline const StateProvider<Brightness> systemBrightnessProvider{"systemBrightnessProvider", Brightness::dark,
                                                                Lifetime::lasting};
// The rule and proxy providers the core reports.
inline const StateProvider<QList<ExternalProvider>> providersProvider{"providersProvider", QList<ExternalProvider>(),
                                                                      Lifetime::lasting};
// Milliseconds since the proxy started; absent while it is stopped.
inline const StateProvider<std::optional<qint64>> runTimeProvider{"runTimeProvider", std::optional<qint64>(),
                                                                  Lifetime::lasting};
inline const StateProvider<std::optional<QString>> localIpProvider{"localIpProvider", std::optional<QString>(),
                                                                   Lifetime::lasting};
// Connection records the core pushes.
inline const StateProvider<BoundedList<TrackerInfo>> requestsProvider{
    "requestsProvider", BoundedList<TrackerInfo>(2000), Lifetime::lasting};
// The macOS major version.
inline const StateProvider<qint64> versionProvider{"versionProvider", qint64(0), Lifetime::lasting};
// Log entries of the core and of the app.
inline const StateProvider<BoundedList<Log>> logsProvider{"logsProvider", BoundedList<Log>(1000), Lifetime::lasting};
// One traffic sample a second while the proxy runs.
inline const StateProvider<BoundedList<Traffic>> trafficsProvider{"trafficsProvider", BoundedList<Traffic>(600),
                                                                  Lifetime::lasting};
inline const StateProvider<Traffic> totalTrafficProvider{"totalTrafficProvider", Traffic(), Lifetime::lasting};
// Whether TUN mode is really in effect. Not lasting: with nobody watching it
// falls back to false.
inline const StateProvider<bool> realTunEnableProvider{"realTunEnableProvider", false};
inline const StateProvider<SystemUiOverlayStyle> systemUiOverlayStyleStateProvider{
    "systemUiOverlayStyleStateProvider", SystemUiOverlayStyle(), Lifetime::lasting};
inline const StateProvider<CoreStatus> coreStatusProvider{"coreStatusProvider", CoreStatus::disconnected,
                                                          Lifetime::lasting};

// The stored profiles as the pages show them: the database's list, taken
// again after every write that changes it. Code that changed the profiles may
// set the list ahead of the database; the next list the database delivers
// replaces it, and that list was read after the change's write (a read queued
// before a write is never delivered, app/storage/db/app_database.h). Until
// the first one (and while the database fails) the list stays as it was.
// Compared element by element: storing an equal copy of the list tells
// nobody.
inline const StateProvider<QList<Profile>> profilesProvider{
    "profilesProvider",
    [](Ref &ref) {
        const AsyncValue<QList<Profile>> stored = ref.watch(databaseStreams(ref).profiles());
        if (stored.hasData())
            return stored.value();
        return ref.previousValue<QList<Profile>>().value_or(QList<Profile>());
    },
    Lifetime::lasting, deepEquality<QList<Profile>>()};

// The dashboard's public-address detection; loading until its first check.
inline const StateProvider<NetworkDetectionState> networkDetectionProvider{
    "networkDetectionProvider", NetworkDetectionState{true, std::nullopt}, Lifetime::lasting};

// A page's search text; starts empty again when its page comes back after
// having been left.
inline const StateProviderFamily<QString, QueryTag> queryProvider{"queryProvider", QString()};
// Whether the page with that tag is loading.
inline const StateProviderFamily<bool, LoadingTag> loadingProvider{"loadingProvider", false, Lifetime::lasting};
inline const StateProviderFamily<QSet<QString>, QString> selectedItemsProvider{"selectedItemsProvider",
                                                                               QSet<QString>()};
inline const StateProviderFamily<std::optional<QString>, QString> selectedItemProvider{"selectedItemProvider",
                                                                                       std::optional<QString>()};
// Keyed by the item being updated.
inline const StateProviderFamily<bool, QString> isUpdatingProvider{"isUpdatingProvider", false};

// Holders without a name text.
//
// The dashboard start control's run state; only the mobile service has others.
inline const StateProvider<AndroidServiceRunState> startControlRunStateProvider{QString(),
                                                                                AndroidServiceRunState::stop};
// A configuration apply is preparing. Lasting, like the group refresh flag
// below: a flag raised while no page watches must still be up when one does.
inline const StateProvider<bool> applyPreparingProvider{QString(), false, Lifetime::lasting};
// The group refresh after an apply is pending.
inline const StateProvider<bool> uiRefreshLoadingProvider{QString(), false, Lifetime::lasting};

} // namespace bw
