#include "models/state/settings_switches.h"

#include "models/state/settings_providers.h"

namespace bw {

void writeSettingsSwitch(ProviderContainer &container, SettingsSwitch which, bool value)
{
    switch (which) {
    case SettingsSwitch::tun:
        updateNotifierValue(container, patchClashConfigProvider, [value](const ClashConfig &old) {
            ClashConfig next = old;
            next.tun.enable = value;
            return std::optional<ClashConfig>(std::move(next));
        });
        return;
    case SettingsSwitch::systemProxy:
    case SettingsSwitch::autoSetSystemDns:
        container.update(networkSettingProvider, [which, value](const NetworkProps &old) {
            NetworkProps next = old;
            (which == SettingsSwitch::systemProxy ? next.systemProxy : next.autoSetSystemDns) = value;
            return std::optional<NetworkProps>(std::move(next));
        });
        return;
    case SettingsSwitch::vpnEnable:
    case SettingsSwitch::vpnSystemProxy:
        container.update(vpnSettingProvider, [which, value](const VpnProps &old) {
            VpnProps next = old;
            (which == SettingsSwitch::vpnEnable ? next.enable : next.systemProxy) = value;
            return std::optional<VpnProps>(std::move(next));
        });
        return;
    }
}

bool readSettingsSwitch(ProviderContainer &container, SettingsSwitch which)
{
    switch (which) {
    case SettingsSwitch::tun:
        return container.read(patchClashConfigProvider).tun.enable;
    case SettingsSwitch::systemProxy:
        return container.read(networkSettingProvider).systemProxy;
    case SettingsSwitch::autoSetSystemDns:
        return container.read(networkSettingProvider).autoSetSystemDns;
    case SettingsSwitch::vpnEnable:
        return container.read(vpnSettingProvider).enable;
    case SettingsSwitch::vpnSystemProxy:
        return container.read(vpnSettingProvider).systemProxy;
    }
    return false;
}

} // namespace bw
