#pragma once

// The switches of the settings rows and cards: each writes a copy of its one
// record with exactly one field changed, read at the moment of the change, so
// two quick switches both land. What a changed setting does to the core or
// the system (the LAN-sharing confirmation included) is left to those who
// follow the providers.

#include "models/records/clash_config.h"
#include "platform/state/provider_container.h"

#include <optional>

#include <span>

namespace bw {

enum class SettingsSwitch {
    closeConnections,    // appSettingProvider: closeConnections
    onlyStatisticsProxy, // appSettingProvider: onlyStatisticsProxy
    overrideDns,         // overrideDnsProvider
    dnsEnable,           // patchClashConfigProvider: dns.enable
    dnsPreferH3,         // dns.preferH3
    dnsIpv6,             // dns.ipv6
    dnsRespectRules,     // dns.respectRules
    dnsUseHosts,         // dns.useHosts
    dnsUseSystemHosts,   // dns.useSystemHosts
    dnsFallbackGeoip,    // dns.fallbackFilter.geoip
    ipv6,                // ipv6
    allowLan,            // allowLan
    unifiedDelay,        // unifiedDelay
    findProcess,         // findProcessMode: always / off
    tcpConcurrent,       // tcpConcurrent
    geodataLoader,       // geodataLoader: memconservative / standard
    externalController,  // externalController: open / close
    tun,                 // tun.enable
    vpnEnable,           // vpnSettingProvider: enable
    vpnSystemProxy,      // vpnSettingProvider: systemProxy
    appendSystemDns,     // networkSettingProvider: appendSystemDns
    systemProxy,         // networkSettingProvider: systemProxy
    autoSetSystemDns,    // networkSettingProvider: autoSetSystemDns
};

// Every switch, in declaration order.
std::span<const SettingsSwitch> allSettingsSwitches();

void writeSettingsSwitch(ProviderContainer &container, SettingsSwitch which, bool value);
// The switch's field as it is stored now (a mapped field reads as on for the
// value that "on" stores).
bool readSettingsSwitch(ProviderContainer &container, SettingsSwitch which);
// The same, read from a core-settings record; none for a switch that lives
// elsewhere.
std::optional<bool> clashSwitchValue(const ClashConfig &config, SettingsSwitch which);

} // namespace bw
