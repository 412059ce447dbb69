#pragma once

// The switches of the settings rows and cards: each writes a copy of its one
// record with exactly one field changed, read at the moment of the change, so
// two quick switches both land. What a changed setting does to the core or
// the system is left to those who follow the providers.

#include "platform/state/provider_container.h"

namespace bw {

enum class SettingsSwitch {
    tun,              // patchClashConfigProvider: tun.enable
    systemProxy,      // networkSettingProvider: systemProxy
    autoSetSystemDns, // networkSettingProvider: autoSetSystemDns
    vpnEnable,        // vpnSettingProvider: enable
    vpnSystemProxy,   // vpnSettingProvider: systemProxy
};

void writeSettingsSwitch(ProviderContainer &container, SettingsSwitch which, bool value);
// The switch's field as it is stored now.
bool readSettingsSwitch(ProviderContainer &container, SettingsSwitch which);

} // namespace bw
