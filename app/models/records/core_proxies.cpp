/*
 * Turns the core's proxies answer into groups with resolved and sorted members, and reads and
 * writes two provider fields whose form differs from the record's. buildGroups takes one of two
 * paths, over typed records or over a Json tree; both skip names that are no known group and end
 * in computeSortedGroups. Sorting by delay follows each member through nested groups with
 * computeSelectedProxyState, which asks currentProxyNameOfGroup at every step. The functions work
 * on their arguments alone.
 */
#include "models/records/core_proxies.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace bw {

namespace {

// A value of spaces only counts as absent. Both results are trimmed, and the fallback may still
// come out empty.
QString firstNonBlank(const std::optional<QString> &value, const QString &fallback)
{
    if (value) {
        const QString t = value->trimmed();
        if (!t.isEmpty())
            return t;
    }
    return fallback.trimmed();
}

// Takes the null that entryOf gives for an unknown name. A missing, non-text or unknown type means
// "not a group" and is no error, since plain proxies share the same map.
bool isGroupEntry(const Json *entry)
{
    if (!entry || !entry->is_object())
        return false;
    const auto type = entry->find("type");
    return type != entry->end() && type->is_string()
        && fromWireName<GroupType>(std::string_view(type->get_ref<const std::string &>())).has_value();
}

// The pointer leads into the map itself, so it holds only while the map lives unchanged.
const Json *entryOf(const OrderedMap<QString, Json> &proxies, const QString &name)
{
    const auto it = proxies.constFind(name);
    return it == proxies.cend() ? nullptr : &it.value();
}

// The wire names are ASCII, so the type is compared where it stands rather
// than converted once for every proxy of the reply.
std::optional<GroupType> groupTypeOf(const QString &type)
{
    for (GroupType t : EnumTable<GroupType>::members) {
        const std::string_view wire = wireName(t);
        if (type == QLatin1String(wire.data(), qsizetype(wire.size())))
            return t;
    }
    return std::nullopt;
}

// The groups from records, as the tree path below reads them from their
// Json. A record holds only values of the kinds the group reads, so nothing
// here fails.
QList<Group> groupsOfRecords(const ProxiesData &data)
{
    const OrderedMap<QString, ProxyRecord> &records = data.proxies.records();
    QList<Group> groups;
    // Walking the name list rather than the map gives the groups the core's order.
    for (const QString &name : data.all) {
        const auto it = records.constFind(name);
        if (it == records.cend())
            continue;
        const ProxyRecord &entry = it.value();
        const std::optional<GroupType> type = groupTypeOf(entry.type);
        if (!type)
            continue;
        Group group;
        group.type = *type;
        group.now = entry.now;
        group.hidden = entry.hidden;
        group.testUrl = entry.testUrl;
        group.icon = entry.icon.value_or(QString());
        group.name = entry.name;
        if (entry.all) {
            group.all.reserve(entry.all->size());
            // Member names without a record are dropped, so a group may end up with fewer members
            // than the core listed.
            for (const QString &memberName : *entry.all) {
                const auto m = records.constFind(memberName);
                if (m != records.cend())
                    group.all.append(Proxy{m.value().name, m.value().type, m.value().now});
            }
        }
        groups.append(std::move(group));
    }
    return groups;
}

} // namespace

namespace core_proxies_codecs {

bool readProviderSubscription(const Json &value, ExternalProvider &record, JsonError &err)
{
    if (!value.is_object())
        return detail::fail(err, "expected an object");
    // Filled apart from the record, so a counter that fails to read leaves the record's old
    // subscription in place.
    SubscriptionInfo info;
    struct Counter
    {
        const char *coreKey;
        const char *ownKey;
        qint64 *field;
    };
    const Counter counters[] = {{"Upload", "upload", &info.upload},
                                {"Download", "download", &info.download},
                                {"Total", "total", &info.total},
                                {"Expire", "expire", &info.expire}};
    for (const auto &[coreKey, ownKey, field] : counters) {
        // What this record writes reads back too, so a written provider keeps
        // its counters.
        auto it = value.find(coreKey);
        // Remembers which spelling was found, so that an error path names the key really present
        // in the input.
        const char *key = coreKey;
        if (it == value.end()) {
            it = value.find(ownKey);
            key = ownKey;
        }
        // The core's spelling wins even when it is null: with "Upload" null and "upload" 5, the
        // counter keeps its default and the 5 is not read.
        if (it == value.end() || it->is_null())
            continue;
        if (!readJson(*it, *field, err)) {
            detail::prefixPath(err, QString::fromLatin1(key));
            return false;
        }
    }
    record.subscriptionInfo = info;
    return true;
}

Json writeProviderSubscription(const ExternalProvider &record)
{
    return toJson(record.subscriptionInfo);
}

bool readProviderUpdateAt(const Json &value, ExternalProvider &record, JsonError &err)
{
    if (!value.is_string())
        return detail::fail(err, "expected a date-time text");
    QString text = fromStd(value.get<std::string>());
    // Qt reads at most milliseconds; finer digits are dropped, not rounded.
    static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // ".123456789" becomes ".123". The pattern needs a fourth digit to match, so shorter fractions
    // stay as they are.
    text.replace(fraction, QStringLiteral("\\1"));
    record.updateAt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!record.updateAt.isValid())
        return detail::fail(err, "not an ISO 8601 date-time");
    return true;
}

Json writeProviderUpdateAt(const ExternalProvider &record)
{
    return toJson(record.updateAt);
}

} // namespace core_proxies_codecs

// Each source backs up the other. With now "A" and the user's choice "B", a URLTest group gives
// "A" and a Selector gives "B"; if one is empty the other is taken, and if both are, the result is
// empty.
QString currentProxyNameOfGroup(const Group &group, const QString &selectedName)
{
    const QString now = group.now.value_or(QString());
    if (isAutoSelectGroupType(group.type))
        return now.isEmpty() ? selectedName : now;
    return selectedName.isEmpty() ? now : selectedName;
}

// With "Main" set to "Auto" and "Auto" now on "X", the name goes Main, Auto, X. No group is called
// "X", so the walk ends there with the test URL of "Auto".
SelectedProxyState computeSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                             const OrderedMap<QString, QString> &selectedMap)
{
    SelectedProxyState state{proxyName, false, std::nullopt};
    // The core's answer holds no cycle of groups, but a wrong one must not
    // hang the UI loop: a group met again ends the walk where it stands.
    QSet<QString> passed;
    while (!state.proxyName.isEmpty()) {
        state.group = true;
        const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                        [&](const Group &g) { return g.name == state.proxyName; });
        // The name is either a plain proxy or a group already visited. For A to B to A, the result
        // is "A" with the test URL of B.
        if (group == groups.cend() || passed.contains(group->name))
            return state;
        passed.insert(group->name);
        const QString chosen = currentProxyNameOfGroup(*group, selectedMap.value(state.proxyName));
        // A group without any choice stands for itself, and the test URL of the group before it is
        // kept.
        if (chosen.isEmpty())
            return state;
        state.proxyName = chosen;
        // Overwritten even when this group has none, so an outer group's URL does not carry over
        // to an inner one.
        state.testUrl = group->testUrl;
    }
    return state;
}

QList<Group> computeSortedGroups(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
                                 const OrderedMap<QString, QString> &selectedMap, ProxiesSortType sortType)
{
    if (sortType == ProxiesSortType::none)
        return groups;
    QList<Group> sorted;
    sorted.reserve(groups.size());
    for (const Group &group : groups) {
        Group copy = group;
        if (sortType == ProxiesSortType::name) {
            // Plain code unit order, so "Z" comes before "a"; equal names keep the core's order.
            std::stable_sort(copy.all.begin(), copy.all.end(),
                             [](const Proxy &a, const Proxy &b) { return a.name < b.name; });
        } else {
            const QString groupUrl = firstNonBlank(group.testUrl, defaultTestUrl);
            const auto delayOf = [&](const Proxy &p) -> qint64 {
                // Resolved against the unsorted input groups, so the order in which copies are
                // sorted cannot change a result.
                const SelectedProxyState leaf = computeSelectedProxyState(p.name, groups, selectedMap);
                // The URL is picked from the innermost group passed, then the group being sorted,
                // then the default. It must be the same text under which the delays were stored,
                // or the member counts as untested.
                const auto byUrl = delayMap.constFind(firstNonBlank(leaf.testUrl, groupUrl));
                if (byUrl == delayMap.cend())
                    return 0;
                // A proxy without an entry and one whose test is still running both count as 0,
                // untested.
                return byUrl->value(leaf.proxyName).value_or(0);
            };
            // Measured first, then untested, then failed; smaller first within each.
            const auto key = [&](const Proxy &p) {
                // Delays 120, -1, 0 and 80 get the keys (0,120), (2,-1), (1,0) and (0,80), which
                // sort to 80, 120, 0, -1.
                const qint64 d = delayOf(p);
                return std::pair<int, qint64>(d > 0 ? 0 : d == 0 ? 1 : 2, d);
            };
            // Keys are worked out once per member, because each one walks the groups; doing it
            // inside the comparison would repeat that walk many times.
            QList<std::pair<std::pair<int, qint64>, Proxy>> keyed;
            keyed.reserve(copy.all.size());
            for (const Proxy &p : copy.all)
                keyed.append({key(p), p});
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            copy.all.clear();
            for (const auto &k : keyed)
                copy.all.append(k.second);
        }
        sorted.append(std::move(copy));
    }
    return sorted;
}

Expected<QList<Group>, JsonError> buildGroups(const ComputeGroupsState &state)
{
    // This path has no error to return; the checks further down are for the Json form only.
    if (state.proxiesData.proxies.holdsRecords())
        return computeSortedGroups(state.defaultTestUrl, state.delayMap, groupsOfRecords(state.proxiesData),
                                   state.selectedMap, state.sortType);
    const auto &proxies = state.proxiesData.proxies.json();
    QList<Group> groups;
    if (proxies.isEmpty())
        return groups;
    for (const QString &name : state.proxiesData.all) {
        const Json *entry = entryOf(proxies, name);
        if (!isGroupEntry(entry))
            continue;
        // A copy, because its "all" is replaced: the core lists member names, while Group reads a
        // list of member objects.
        Json described = *entry;
        Json members = Json::array();
        const auto all = entry->find("all");
        // A missing or null list is allowed and gives a group without members.
        if (all != entry->end() && !all->is_null()) {
            if (!all->is_array())
                return unexpected(JsonError{name + QStringLiteral(".all"),
                                            QStringLiteral("expected a list")});
            for (std::size_t i = 0; i < all->size(); ++i) {
                const Json &member = (*all)[i];
                // The error path counts from 0: a bad third member of "Main" is reported as
                // "Main.all[2]".
                if (!member.is_string())
                    return unexpected(JsonError{name + QStringLiteral(".all[%1]").arg(i),
                                                QStringLiteral("expected a text")});
                // Names the map does not hold are left out without an error, as in the records
                // path.
                if (const Json *m = entryOf(proxies, fromStd(member.get<std::string>())))
                    members.push_back(*m);
            }
        }
        described["all"] = std::move(members);
        auto group = fromJson<Group>(described);
        if (!group) {
            JsonError err = group.error();
            // Puts the group's name before the failing field, so the message tells which group was
            // unreadable.
            detail::prefixPath(err, name);
            return unexpected(std::move(err));
        }
        groups.append(std::move(*group));
    }
    return computeSortedGroups(state.defaultTestUrl, state.delayMap, groups, state.selectedMap, state.sortType);
}

} // namespace bw
