#pragma once

// What the running core reports about its proxies and groups, and what the
// proxies page and the tray derive from it.

#include "models/records/enums_core_link.h"
#include "models/records/enums_settings.h"
#include "models/values/ordered_map.h"
#include "models/records/profile.h"
#include "models/records/proxy_entries.h"
#include "models/values/record_json.h"

namespace bw {

// The core's answer to getProxies: every proxy and group by name, and all
// names in the core's order.
struct ProxiesData
{
    ProxyEntries proxies;
    QList<QString> all;
};
BOOST_DESCRIBE_STRUCT(ProxiesData, (), (proxies, all))
BW_DEEP_EQUALITY(ProxiesData)

// One member of a group; a member may itself be a group.
struct Proxy
{
    QString name;
    // A group type's text for a nested group, else the kind of proxy.
    QString type;
    std::optional<QString> now;
    bool operator==(const Proxy &) const = default;
};
BOOST_DESCRIBE_STRUCT(Proxy, (), (name, type, now))

// One proxy group as the running core reports it.
struct Group
{
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    // The member the core currently uses.
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;
    bool operator==(const Group &) const = default;
};
BOOST_DESCRIBE_STRUCT(Group, (), (type, all, now, hidden, testUrl, icon, name))

// What a selected name finally resolves to through nested groups.
struct SelectedProxyState
{
    QString proxyName;
    bool group = false;
    // The test URL of the innermost group passed through.
    std::optional<QString> testUrl;
    bool operator==(const SelectedProxyState &) const = default;
};
BOOST_DESCRIBE_STRUCT(SelectedProxyState, (), (proxyName, group, testUrl))

// Test URL to (proxy name to delay in milliseconds; absent while a test runs).
// Above 0 is measured, 0 not measured, below 0 a failed test.
using DelayMap = QHash<QString, QHash<QString, std::optional<qint64>>>;

// The input of buildGroups, gathered by the caller on the UI loop.
struct ComputeGroupsState
{
    ProxiesData proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    DelayMap delayMap;
    // Group name to the member the user chose.
    OrderedMap<QString, QString> selectedMap;
    QString defaultTestUrl;
};
BOOST_DESCRIBE_STRUCT(ComputeGroupsState, (), (proxiesData, sortType, delayMap, selectedMap, defaultTestUrl))
BW_DEEP_EQUALITY(ComputeGroupsState)

// A proxy or rule provider as the core reports it.
struct ExternalProvider
{
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    QString vehicleType;
    QDateTime updateAt;
};
BOOST_DESCRIBE_STRUCT(ExternalProvider, (), (name, type, path, count, subscriptionInfo, vehicleType, updateAt))
BW_DEEP_EQUALITY(ExternalProvider)

namespace core_proxies_codecs {
// The core spells the counters "Upload", "Download", "Total", "Expire"; they
// are written back in the record's own form.
bool readProviderSubscription(const Json &value, ExternalProvider &record, JsonError &err);
Json writeProviderSubscription(const ExternalProvider &record);
// The core writes times with up to nine fraction digits.
bool readProviderUpdateAt(const Json &value, ExternalProvider &record, JsonError &err);
Json writeProviderUpdateAt(const ExternalProvider &record);
} // namespace core_proxies_codecs

template <>
struct JsonRecord<ExternalProvider> : JsonRecordDefaults
{
    static constexpr KeyStyle keyStyle = KeyStyle::kebabCase;
    static constexpr std::array required{std::string_view("name"), std::string_view("type"),
                                         std::string_view("vehicleType"), std::string_view("updateAt")};
    static constexpr std::array fieldCodecs{
        FieldCodec<ExternalProvider>{"subscriptionInfo", &core_proxies_codecs::readProviderSubscription,
                                     &core_proxies_codecs::writeProviderSubscription},
        FieldCodec<ExternalProvider>{"updateAt", &core_proxies_codecs::readProviderUpdateAt,
                                     &core_proxies_codecs::writeProviderUpdateAt},
    };
};

template <>
struct JsonRecord<ProxiesData> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("proxies"), std::string_view("all")};
};

template <>
struct JsonRecord<Proxy> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("name"), std::string_view("type")};
};

template <>
struct JsonRecord<Group> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("type"), std::string_view("name")};
};

// URLTest and Fallback groups choose their member themselves.
constexpr bool isAutoSelectGroupType(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

// The member a group currently stands for, given the name the user chose in
// it: the core's choice first for self-choosing groups, the user's otherwise.
QString currentProxyNameOfGroup(const Group &group, const QString &selectedName);

// Follows a selection through nested groups to the proxy it finally uses. A
// cycle of groups ends the walk at the first group met twice.
SelectedProxyState computeSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                             const OrderedMap<QString, QString> &selectedMap);

// Copies each group with its members sorted by the sort type; the groups keep
// their order.
QList<Group> computeSortedGroups(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
                                 const OrderedMap<QString, QString> &selectedMap, ProxiesSortType sortType);

// The groups of the core's answer, in the core's order, each with its members
// read from their full descriptions. Pure, so the caller may run it on a
// worker; fails when a description has a value of the wrong kind.
Expected<QList<Group>, JsonError> buildGroups(const ComputeGroupsState &state);

} // namespace bw
