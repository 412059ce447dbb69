/*
 * Maps each settings switch to the one boolean view of a field behind it, and reads or writes that
 * field through the provider that holds it. A static table has one row per switch, indexed by the
 * enum's value; the accessor pair set in a row also tells which provider to use. Reading and
 * writing test the pairs in turn, so neither needs a case per switch. Enum order, row order and
 * the size 23 have to change together.
 */
#include "models/state/settings_switches.h"

#include "models/state/settings_providers.h"

#include <array>

namespace bw {
namespace {

// One row per switch: where it lives and how its field reads and takes a
// value. Exactly one of the record accessors is set.
struct SwitchRow
{
    SettingsSwitch which;
    // Plain function pointers: the lambdas stored here cannot capture anything. A null pair means
    // the switch does not live in that record.
    bool (*readClash)(const ClashConfig &) = nullptr;
    void (*writeClash)(ClashConfig &, bool) = nullptr;
    bool (*readApp)(const AppSettingProps &) = nullptr;
    void (*writeApp)(AppSettingProps &, bool) = nullptr;
    bool (*readNetwork)(const NetworkProps &) = nullptr;
    void (*writeNetwork)(NetworkProps &, bool) = nullptr;
    bool (*readVpn)(const VpnProps &) = nullptr;
    void (*writeVpn)(VpnProps &, bool) = nullptr;
    // Marks the one switch whose provider holds a bare bool, so there is no record to copy and no
    // accessor to call.
    bool overrideDns = false;
};

// Fills the row by position, so it depends on readClash and writeClash directly following which in
// SwitchRow. The expression serves for both reading and assigning, which is why it fits only
// fields that are themselves booleans, nested ones such as dns.fallbackFilter.geoip included.
#define BW_CLASH(name, expr)                                                                                \
    SwitchRow                                                                                              \
    {                                                                                                      \
        SettingsSwitch::name, [](const ClashConfig &c) -> bool { return c.expr; },                         \
            [](ClashConfig &c, bool v) { c.expr = v; }                                                     \
    }

// The row helpers name the pair they set and leave the other pairs null, which is what the
// dispatch in the read and write functions relies on.
SwitchRow appRow(SettingsSwitch which, bool (*r)(const AppSettingProps &), void (*w)(AppSettingProps &, bool))
{
    SwitchRow row{which};
    row.readApp = r;
    row.writeApp = w;
    return row;
}
SwitchRow networkRow(SettingsSwitch which, bool (*r)(const NetworkProps &), void (*w)(NetworkProps &, bool))
{
    SwitchRow row{which};
    row.readNetwork = r;
    row.writeNetwork = w;
    return row;
}
SwitchRow vpnRow(SettingsSwitch which, bool (*r)(const VpnProps &), void (*w)(VpnProps &, bool))
{
    SwitchRow row{which};
    row.readVpn = r;
    row.writeVpn = w;
    return row;
}
// For core settings whose field is an enum, where the on and off values need their own mapping and
// BW_CLASH cannot be used.
SwitchRow clashRow(SettingsSwitch which, bool (*r)(const ClashConfig &), void (*w)(ClashConfig &, bool))
{
    SwitchRow row{which};
    row.readClash = r;
    row.writeClash = w;
    return row;
}

// Rows have to stand in the order of SettingsSwitch, as rowOf does not compare the which field.
// Swapping two rows would compile and make each switch change the other's setting. A missing row
// would also compile: the array's last element would then have no accessors, read as false and
// ignore writes.
const std::array<SwitchRow, 23> &switchTable()
{
    static const std::array<SwitchRow, 23> table = [] {
        SwitchRow overrideDns{SettingsSwitch::overrideDns};
        overrideDns.overrideDns = true;
        return std::array<SwitchRow, 23>{
            appRow(
                SettingsSwitch::closeConnections, [](const AppSettingProps &a) { return a.closeConnections; },
                [](AppSettingProps &a, bool v) { a.closeConnections = v; }),
            appRow(
                SettingsSwitch::onlyStatisticsProxy, [](const AppSettingProps &a) { return a.onlyStatisticsProxy; },
                [](AppSettingProps &a, bool v) { a.onlyStatisticsProxy = v; }),
            overrideDns,
            BW_CLASH(dnsEnable, dns.enable),
            BW_CLASH(dnsPreferH3, dns.preferH3),
            BW_CLASH(dnsIpv6, dns.ipv6),
            BW_CLASH(dnsRespectRules, dns.respectRules),
            BW_CLASH(dnsUseHosts, dns.useHosts),
            BW_CLASH(dnsUseSystemHosts, dns.useSystemHosts),
            BW_CLASH(dnsFallbackGeoip, dns.fallbackFilter.geoip),
            BW_CLASH(ipv6, ipv6),
            BW_CLASH(allowLan, allowLan),
            BW_CLASH(unifiedDelay, unifiedDelay),
            clashRow(
                SettingsSwitch::findProcess,
                [](const ClashConfig &c) { return c.findProcessMode == FindProcessMode::always; },
                [](ClashConfig &c, bool v) { c.findProcessMode = v ? FindProcessMode::always : FindProcessMode::off; }),
            BW_CLASH(tcpConcurrent, tcpConcurrent),
            clashRow(
                SettingsSwitch::geodataLoader,
                [](const ClashConfig &c) { return c.geodataLoader == GeodataLoader::memconservative; },
                [](ClashConfig &c, bool v) {
                    // Only memconservative reads as on, so a loader with any other value shows as
                    // off, and switching off always stores standard.
                    c.geodataLoader = v ? GeodataLoader::memconservative : GeodataLoader::standard;
                }),
            clashRow(
                SettingsSwitch::externalController,
                [](const ClashConfig &c) { return c.externalController == ExternalControllerStatus::open; },
                [](ClashConfig &c, bool v) {
                    // Same pattern: open is on, and off stores close.
                    c.externalController = v ? ExternalControllerStatus::open : ExternalControllerStatus::close;
                }),
            BW_CLASH(tun, tun.enable),
            vpnRow(
                SettingsSwitch::vpnEnable, [](const VpnProps &p) { return p.enable; },
                [](VpnProps &p, bool v) { p.enable = v; }),
            vpnRow(
                SettingsSwitch::vpnSystemProxy, [](const VpnProps &p) { return p.systemProxy; },
                [](VpnProps &p, bool v) { p.systemProxy = v; }),
            networkRow(
                SettingsSwitch::appendSystemDns, [](const NetworkProps &n) { return n.appendSystemDns; },
                [](NetworkProps &n, bool v) { n.appendSystemDns = v; }),
            networkRow(
                SettingsSwitch::systemProxy, [](const NetworkProps &n) { return n.systemProxy; },
                [](NetworkProps &n, bool v) { n.systemProxy = v; }),
            networkRow(
                SettingsSwitch::autoSetSystemDns, [](const NetworkProps &n) { return n.autoSetSystemDns; },
                [](NetworkProps &n, bool v) { n.autoSetSystemDns = v; }),
        };
    }();
    return table;
}

#undef BW_CLASH

// The value must be a declared enumerator, as the index is not checked. For example, tun is the
// eighteenth enumerator, has value 17 and finds the row at index 17.
const SwitchRow &rowOf(SettingsSwitch which)
{
    // The table follows the declaration order.
    return switchTable()[static_cast<std::size_t>(which)];
}

// Built by casting 0 to 22, which holds as long as the enumerators have no explicit values and
// number exactly 23.
const std::array<SettingsSwitch, 23> kAll = [] {
    std::array<SettingsSwitch, 23> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<SettingsSwitch>(i);
    return all;
}();

} // namespace

// The span views static storage, so callers may keep it.
std::span<const SettingsSwitch> allSettingsSwitches()
{
    return kAll;
}

// The copy is made inside the update callback, from the value handed to it, not from one read
// earlier. Switching dnsIpv6 and then tun therefore keeps both changes, although they share one
// record. The callbacks capture the row by reference, which stays valid because the table is
// static.
void writeSettingsSwitch(ProviderContainer &container, SettingsSwitch which, bool value)
{
    const SwitchRow &row = rowOf(which);
    if (row.writeClash) {
        updateNotifierValue(container, patchClashConfigProvider, [&row, value](const ClashConfig &old) {
            ClashConfig next = old;
            row.writeClash(next, value);
            // This provider goes through updateNotifierValue, whose callback returns an optional;
            // here it always holds the changed copy.
            return std::optional<ClashConfig>(std::move(next));
        });
    } else if (row.writeApp) {
        container.update(appSettingProvider, [&row, value](const AppSettingProps &old) {
            AppSettingProps next = old;
            row.writeApp(next, value);
            return next;
        });
    } else if (row.writeNetwork) {
        container.update(networkSettingProvider, [&row, value](const NetworkProps &old) {
            NetworkProps next = old;
            row.writeNetwork(next, value);
            return next;
        });
    } else if (row.writeVpn) {
        container.update(vpnSettingProvider, [&row, value](const VpnProps &old) {
            VpnProps next = old;
            row.writeVpn(next, value);
            return next;
        });
    } else if (row.overrideDns) {
        // No old value is needed, as the bool is the whole state.
        container.set(overrideDnsProvider, value);
    }
}

// Reads the record passed in and touches no container, so it also works on a configuration that is
// not the live one. With allowLan it returns config.allowLan; with vpnEnable, whose row has no
// readClash, it returns none, which differs from a switch that is off.
std::optional<bool> clashSwitchValue(const ClashConfig &config, SettingsSwitch which)
{
    const SwitchRow &row = rowOf(which);
    return row.readClash ? std::optional<bool>(row.readClash(config)) : std::nullopt;
}

// Tests the pairs in the same way as writeSettingsSwitch, so a value written is read back from the
// same provider.
bool readSettingsSwitch(ProviderContainer &container, SettingsSwitch which)
{
    const SwitchRow &row = rowOf(which);
    if (row.readClash)
        return row.readClash(container.read(patchClashConfigProvider));
    if (row.readApp)
        return row.readApp(container.read(appSettingProvider));
    if (row.readNetwork)
        return row.readNetwork(container.read(networkSettingProvider));
    if (row.readVpn)
        return row.readVpn(container.read(vpnSettingProvider));
    // Only the overrideDns row gets here with its flag set; the flag is tested first, so a row
    // without accessors yields false without reading the provider.
    return row.overrideDns && container.read(overrideDnsProvider);
}

} // namespace bw
