#pragma once

// Values computed from the runtime state and the settings: layout classes, the
// run and tray state, the navigation entries, the groups and proxies shown,
// the profile views, the setup state of an apply and the colour scheme. Pages,
// the tray and the app controller watch these instead of combining raw state.

#include "models/state/app_state_providers.h"
#include "models/records/color_scheme.h"
#include "models/records/derived_states.h"
#include "models/records/enums_account.h"
#include "models/records/enums_core_process.h"
#include "models/records/group_states.h"
#include "models/records/page_states.h"
#include "models/records/profile_states.h"
#include "models/state/settings_providers.h"
#include "models/values/view_tuples.h"
#include "platform/state/provider_container.h"

#include <functional>

namespace bw {

// Layout.
extern const Provider<double> viewWidthProvider;
extern const Provider<double> contentWidthProvider;
extern const Provider<ViewMode> viewModeProvider;
extern const Provider<bool> isMobileViewProvider;
extern const Provider<double> overlayTopOffsetProvider;

// Run state.
extern const Provider<bool> isStartProvider;
extern const Provider<UpdateParams> updateParamsProvider;
extern const Provider<ProxyState> proxyStateProvider;
extern const Provider<TrayState> trayStateProvider;
extern const Provider<TrayTitleState> trayTitleStateProvider;
extern const Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider;
extern const Provider<VM3<bool, qint64, bool>> checkIpProvider;
extern const Provider<VM3<bool, qint64, ProxiesSortType>> needUpdateGroupsProvider;

// Navigation.
extern const Provider<NavigationItemsState> navigationItemsStateProvider;
extern const Provider<NavigationItemsState> currentNavigationItemsStateProvider;
extern const Provider<NavigationState> navigationStateProvider;
extern const Provider<MoreToolsSelectorState> moreToolsSelectorStateProvider;

// Groups and proxies.
extern const Provider<GroupsState> currentGroupsStateProvider;
extern const ProviderFamily<GroupsState, QString> filterGroupsStateProvider;
extern const Provider<ProxiesListState> proxiesListStateProvider;
extern const Provider<ProxiesTabState> proxiesTabStateProvider;
extern const Provider<VM2<QList<QString>, std::optional<QString>>> proxiesTabControllerStateProvider;
extern const Provider<qint64> getProxiesColumnsProvider;
extern const Provider<OrderedMap<QString, QString>> selectedMapProvider;
extern const Provider<QSet<QString>> unfoldSetProvider;
extern const ProviderFamily<QString, std::optional<QString>> realTestUrlProvider;
extern const ProviderFamily<std::optional<qint64>, DelayKey> getDelayProvider;
extern const ProviderFamily<SelectedProxyState, QString> realSelectedProxyStateProvider;
extern const ProviderFamily<std::optional<QString>, QString> getProxyNameProvider;
extern const ProviderFamily<std::optional<QString>, QString> getSelectedProxyNameProvider;
// What the proxies page shows while no groups are listed. Lasting.
extern const Provider<GroupsLoadStatus> groupsLoadStatusProvider;

// Profiles and stored data (the database streams come through database_streams.h).
extern const Provider<std::optional<Profile>> currentProfileProvider;
extern const ProviderFamily<std::optional<Profile>, std::optional<qint64>> profileProvider;
extern const Provider<ProfilesState> profilesStateProvider;
extern const ProviderFamily<OverwriteType, qint64> overwriteTypeProvider;
extern const FutureProviderFamily<std::optional<Script>, std::optional<qint64>> scriptProvider;
extern const FutureProviderFamily<SetupState, std::optional<qint64>> setupStateProvider;
extern const Provider<std::optional<SetupState>> currentSetupStateProvider;

// Dashboard, theme, hot keys.
extern const Provider<DashboardState> dashboardStateProvider;
extern const ProviderFamily<ColorScheme, ColorSchemeKey> genColorSchemeProvider;
extern const ProviderFamily<HotKeyAction, HotAction> getHotKeyActionProvider;

// The computations behind the providers, for callers holding plain values.
ViewMode viewModeForWidth(double width);
qint64 proxiesColumnsFor(double contentWidth, ProxiesLayout layout);
int profilesColumnsFor(double contentWidth);
QList<NavigationItem> navigationItems(bool hasProxies, bool openLogs);
QList<Group> currentGroups(const QList<Group> &groups, Mode mode);
QList<Group> filterGroups(const QList<Group> &groups, const QString &query);

// Outside facts the derived providers read. Until their owners install them,
// they answer "unknown", "idle" and "healthy", and nothing fires.
struct GroupsLoadSources
{
    std::function<CoreRecoveryUiState()> recoveryState = [] { return CoreRecoveryUiState::idle; };
    // More than two failures among the core's last five calls.
    std::function<bool()> callHealthDegraded = [] { return false; };
    // The start-up coordinator's latest configuration fact is "not pushed" and
    // belongs to the current sign-in generation.
    std::function<bool()> configNotPushed = [] { return false; };
    // Calls the callback whenever any of the three above may have changed;
    // returns what ends that subscription.
    std::function<std::function<void()>(std::function<void()>)> subscribe = [](std::function<void()>) {
        return std::function<void()>([] {});
    };
};
void setGroupsLoadSources(GroupsLoadSources sources);
// Whether a user is signed in, read (not watched) when the update parameters
// are computed.
void setAuthStateSource(std::function<AuthState()> source);

} // namespace bw
