#pragma once

// The live settings: one provider per field of the stored configuration,
// seeded from it when the container is created, and the configuration
// assembled back from them. Each lasts as long as its container, so a value
// set while nothing watches it is still there for the save. Unseeded, each starts from its record's defaults;
// the theme then has no primary colour (the stored-configuration theme only
// comes with a stored configuration).

#include "models/records/config.h"
#include "models/values/view_tuples.h"
#include "platform/state/provider_container.h"

#include <vector>

namespace bw {

inline const StateProvider<AppSettingProps> appSettingProvider{
    "appSettingProvider", AppSettingProps(), Lifetime::lasting};
inline const StateProvider<WindowProps> windowSettingProvider{
    "windowSettingProvider", WindowProps(), Lifetime::lasting};
inline const StateProvider<VpnProps> vpnSettingProvider{"vpnSettingProvider", VpnProps(), Lifetime::lasting};
inline const StateProvider<NetworkProps> networkSettingProvider{
    "networkSettingProvider", NetworkProps(), Lifetime::lasting};
inline const StateProvider<ThemeProps> themeSettingProvider{"themeSettingProvider", ThemeProps(), Lifetime::lasting};
inline const StateProvider<std::optional<qint64>> currentProfileIdProvider{
    "currentProfileIdProvider", std::optional<qint64>(), Lifetime::lasting};
inline const StateProvider<std::optional<DAVProps>> davSettingProvider{
    "davSettingProvider", std::optional<DAVProps>(), Lifetime::lasting};
inline const StateProvider<bool> overrideDnsProvider{"overrideDnsProvider", false, Lifetime::lasting};
inline const StateProvider<QList<HotKeyAction>> hotKeyActionsProvider{
    "hotKeyActionsProvider", QList<HotKeyAction>(), Lifetime::lasting};
inline const StateProvider<ProxiesStyleProps> proxiesStyleSettingProvider{
    "proxiesStyleSettingProvider", ProxiesStyleProps(), Lifetime::lasting};
inline const StateProvider<ClashConfig> patchClashConfigProvider{
    "patchClashConfigProvider", ClashConfig(), Lifetime::lasting};

// The configuration as the eleven providers hold it now; what gets saved.
inline const Provider<Config> configProvider{"configProvider", [](Ref &ref) {
                                                 Config c;
                                                 c.currentProfileId = ref.watch(currentProfileIdProvider);
                                                 c.overrideDns = ref.watch(overrideDnsProvider);
                                                 c.hotKeyActions = ref.watch(hotKeyActionsProvider);
                                                 c.appSettingProps = ref.watch(appSettingProvider);
                                                 c.davProps = ref.watch(davSettingProvider);
                                                 c.networkProps = ref.watch(networkSettingProvider);
                                                 c.vpnProps = ref.watch(vpnSettingProvider);
                                                 c.themeProps = ref.watch(themeSettingProvider);
                                                 c.proxiesStyleProps = ref.watch(proxiesStyleSettingProvider);
                                                 c.windowProps = ref.watch(windowSettingProvider);
                                                 c.patchClashConfig = ref.watch(patchClashConfigProvider);
                                                 return c;
                                             }};

// The seeds of the eleven settings providers, for the container's creation.
std::vector<Override> buildConfigOverrides(const Config &config);

// The parts of the settings that watchers select, so they rerun only when
// these change.
inline VM2<std::optional<qint64>, SchemeVariant> themeSchemeFields(const ThemeProps &t)
{
    return {t.primaryColor, t.schemeVariant};
}
inline VM3<bool, std::optional<QString>, bool> trayAppSettingFields(const AppSettingProps &a)
{
    return {a.autoLaunch, a.locale, a.showTrayTitle};
}
inline VM3<Mode, qint64, bool> trayClashFields(const ClashConfig &c)
{
    return {c.mode, c.mixedPort, c.tun.enable};
}
inline VM2<bool, QList<QString>> proxyNetworkFields(const NetworkProps &n)
{
    return {n.systemProxy, n.bypassDomain};
}
inline VM2<bool, RouteMode> profileReadNetworkFields(const NetworkProps &n)
{
    return {n.appendSystemDns, n.routeMode};
}

} // namespace bw
