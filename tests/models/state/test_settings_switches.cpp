// The settings switches over a real state container: each writes exactly its
// field (every record compared whole before and after), mapped fields store
// their named values, and quick switches of one record all survive.

#include "models/state/settings_providers.h"
#include "models/state/settings_switches.h"

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

// Holds a copy of every settings record that a switch can write, so that a whole state can be
// compared before and after. A table gives for each switch the change it should make to such a
// copy. The main test applies that change to a snapshot, makes the same switch on a live container
// and expects both to be equal, which catches a wrong field as well as a missing write. The other
// tests cover switches that store named values and several switches on one record.
struct Records
{
    AppSettingProps app;
    NetworkProps network;
    VpnProps vpn;
    ClashConfig clash;
    bool overrideDns = false;

    static Records of(ProviderContainer &c)
    {
        // The order must follow the members above, as this is aggregate initialisation. A record
        // missing here would escape the comparison.
        return {c.read(appSettingProvider), c.read(networkSettingProvider), c.read(vpnSettingProvider),
                c.read(patchClashConfigProvider), c.read(overrideDnsProvider)};
    }
    // Compares member by member, so a field added to one of the records is covered as soon as that
    // record's own comparison includes it.
    bool operator==(const Records &) const = default;
};

// One row of the table: the switch, its name for failure messages, and the change it is expected
// to make.
struct SwitchCase
{
    SettingsSwitch which;
    const char *name;
    // The expected records after switching to `value` from `before`.
    std::function<void(Records &, bool)> apply;
};

// The expected effect is written out here by hand and does not go through the code under test. A
// new switch needs a row with the one field it owns; when that field is not a bool, the row names
// the value for each side.
const std::vector<SwitchCase> &cases()
{
    static const std::vector<SwitchCase> all{
        {SettingsSwitch::closeConnections, "closeConnections", [](Records &r, bool v) { r.app.closeConnections = v; }},
        {SettingsSwitch::onlyStatisticsProxy, "onlyStatisticsProxy",
         [](Records &r, bool v) { r.app.onlyStatisticsProxy = v; }},
        {SettingsSwitch::overrideDns, "overrideDns", [](Records &r, bool v) { r.overrideDns = v; }},
        {SettingsSwitch::dnsEnable, "dnsEnable", [](Records &r, bool v) { r.clash.dns.enable = v; }},
        {SettingsSwitch::dnsPreferH3, "dnsPreferH3", [](Records &r, bool v) { r.clash.dns.preferH3 = v; }},
        {SettingsSwitch::dnsIpv6, "dnsIpv6", [](Records &r, bool v) { r.clash.dns.ipv6 = v; }},
        {SettingsSwitch::dnsRespectRules, "dnsRespectRules", [](Records &r, bool v) { r.clash.dns.respectRules = v; }},
        {SettingsSwitch::dnsUseHosts, "dnsUseHosts", [](Records &r, bool v) { r.clash.dns.useHosts = v; }},
        {SettingsSwitch::dnsUseSystemHosts, "dnsUseSystemHosts",
         [](Records &r, bool v) { r.clash.dns.useSystemHosts = v; }},
        {SettingsSwitch::dnsFallbackGeoip, "dnsFallbackGeoip",
         [](Records &r, bool v) { r.clash.dns.fallbackFilter.geoip = v; }},
        {SettingsSwitch::ipv6, "ipv6", [](Records &r, bool v) { r.clash.ipv6 = v; }},
        {SettingsSwitch::allowLan, "allowLan", [](Records &r, bool v) { r.clash.allowLan = v; }},
        {SettingsSwitch::unifiedDelay, "unifiedDelay", [](Records &r, bool v) { r.clash.unifiedDelay = v; }},
        {SettingsSwitch::findProcess, "findProcess",
         [](Records &r, bool v) { r.clash.findProcessMode = v ? FindProcessMode::always : FindProcessMode::off; }},
        {SettingsSwitch::tcpConcurrent, "tcpConcurrent", [](Records &r, bool v) { r.clash.tcpConcurrent = v; }},
        {SettingsSwitch::geodataLoader, "geodataLoader",
         [](Records &r, bool v) {
             // Off stores the standard loader explicitly and does not leave the field unset.
             r.clash.geodataLoader = v ? GeodataLoader::memconservative : GeodataLoader::standard;
         }},
        {SettingsSwitch::externalController, "externalController",
         [](Records &r, bool v) {
             r.clash.externalController = v ? ExternalControllerStatus::open : ExternalControllerStatus::close;
         }},
        {SettingsSwitch::tun, "tun", [](Records &r, bool v) { r.clash.tun.enable = v; }},
        {SettingsSwitch::vpnEnable, "vpnEnable", [](Records &r, bool v) { r.vpn.enable = v; }},
        {SettingsSwitch::vpnSystemProxy, "vpnSystemProxy", [](Records &r, bool v) { r.vpn.systemProxy = v; }},
        {SettingsSwitch::appendSystemDns, "appendSystemDns", [](Records &r, bool v) { r.network.appendSystemDns = v; }},
        {SettingsSwitch::systemProxy, "systemProxy", [](Records &r, bool v) { r.network.systemProxy = v; }},
        {SettingsSwitch::autoSetSystemDns, "autoSetSystemDns",
         [](Records &r, bool v) { r.network.autoSetSystemDns = v; }},
    };
    return all;
}

TEST(SettingsSwitchesTest, EachSwitchWritesExactlyItsFieldBothWays)
{
    // The loop below only visits the rows of the table, so a switch without a row would otherwise
    // go untested without notice.
    ASSERT_EQ(cases().size(), allSettingsSwitches().size()) << "every switch has a row in this table";
    for (const SwitchCase &c : cases()) {
        for (const bool value : {true, false}) {
            // A new container for each value keeps the writes of other switches out of the
            // comparison.
            ProviderContainer container;
            // Start from the opposite, so the write is a real change.
            writeSettingsSwitch(container, c.which, !value);
            // Taken after the opposite was written, so the snapshot differs from the wanted state
            // in just this switch. For tun and true, it holds tun.enable as false, apply makes it
            // true, and the write must lead to the same records.
            Records expected = Records::of(container);
            c.apply(expected, value);

            writeSettingsSwitch(container, c.which, value);
            // A failed comparison says only that the records differ, so the message adds the
            // switch and the value.
            EXPECT_TRUE(Records::of(container) == expected) << c.name << " := " << value;
            // Reading must undo the mapping as well: a stored FindProcessMode::always has to come
            // back as true.
            EXPECT_EQ(readSettingsSwitch(container, c.which), value) << c.name;
        }
    }
}

TEST(SettingsSwitchesTest, MappedSwitchesStoreNamedValuesNotMissingOnes)
{
    ProviderContainer c;
    // Switched on first, so that the off below has to replace a stored value and cannot pass on an
    // untouched default.
    writeSettingsSwitch(c, SettingsSwitch::findProcess, true);
    EXPECT_EQ(c.read(patchClashConfigProvider).findProcessMode, FindProcessMode::always);
    writeSettingsSwitch(c, SettingsSwitch::findProcess, false);
    EXPECT_EQ(c.read(patchClashConfigProvider).findProcessMode, FindProcessMode::off);
    writeSettingsSwitch(c, SettingsSwitch::geodataLoader, false);
    EXPECT_EQ(c.read(patchClashConfigProvider).geodataLoader, GeodataLoader::standard);
}

TEST(SettingsSwitchesTest, DnsIpv6AndIpv6AreIndependentAndQuickSwitchesAllLand)
{
    ProviderContainer c;
    // The two flags share a name but sit at different levels of the same record, dns.ipv6 and
    // ipv6. Each is switched while the other is checked, so a mix-up shows in either direction.
    writeSettingsSwitch(c, SettingsSwitch::dnsIpv6, true);
    EXPECT_FALSE(c.read(patchClashConfigProvider).ipv6);
    writeSettingsSwitch(c, SettingsSwitch::ipv6, true);
    writeSettingsSwitch(c, SettingsSwitch::dnsIpv6, false);
    EXPECT_TRUE(c.read(patchClashConfigProvider).ipv6);
    EXPECT_FALSE(c.read(patchClashConfigProvider).dns.ipv6);

    // Both writes replace the same ClashConfig record. Each must start from the current one,
    // because a write built on an older copy would undo the switch before it.
    writeSettingsSwitch(c, SettingsSwitch::tcpConcurrent, true);
    writeSettingsSwitch(c, SettingsSwitch::tun, true);
    const ClashConfig after = c.read(patchClashConfigProvider);
    EXPECT_TRUE(after.tcpConcurrent);
    EXPECT_TRUE(after.tun.enable);
    // Set several writes earlier and never switched off, so it must have survived all of them.
    EXPECT_TRUE(after.ipv6);
}

} // namespace
} // namespace bw
