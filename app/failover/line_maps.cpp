#include "failover/line_maps.h"

#include "failover/prefs_write_seam.h"
#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/preferences.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace bw {

namespace {

const QList<QString> &protocolWords()
{
    static const QList<QString> words = {QStringLiteral("ss"), QStringLiteral("ssr"), QStringLiteral("vmess"),
                                         QStringLiteral("anytls")};
    return words;
}

// A stored line id: an integer or a decimal text, at least 1; 0 otherwise.
qint64 lineIdOf(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        return u <= quint64(std::numeric_limits<qint64>::max()) ? qint64(u) : 0;
    }
    if (value.is_number_integer())
        return std::max<qint64>(0, value.get<qint64>());
    if (value.is_string()) {
        bool ok = false;
        const qint64 v = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok && v > 0 ? v : 0;
    }
    return 0;
}

QString saveName(bool sidecar)
{
    return sidecar ? QStringLiteral("saveFailoverSidecarMap") : QStringLiteral("saveFailoverProtocolMap");
}

// A map's object for the preferences, entries in the map's order. A large
// subscription's maps hold tens of thousands of lines, and the document's
// own key search walks every key before it: a key not seen yet goes at the
// end directly (two names the same in UTF-8 still end as one entry).
class MapObject
{
public:
    void set(std::string key, Json value)
    {
        if (!m_keys.insert(key).second) {
            m_json[key] = std::move(value);
            return;
        }
        m_json.get_ref<Json::object_t &>().Json::object_t::Container::emplace_back(std::move(key), std::move(value));
    }
    Json take() { return std::move(m_json); }

private:
    Json m_json = Json::object();
    std::unordered_set<std::string> m_keys;
};

QCoro::Task<bool> saveMap(bool sidecar, qsizetype entries, Json json)
{
    const QString name = saveName(sidecar);
    if (entries > kLineMapCap) {
        appLog(QStringLiteral("[secure-storage] %1 rejected oversized map (entries=%2, cap=%3)")
                   .arg(name)
                   .arg(entries)
                   .arg(kLineMapCap),
               LogLevel::warning);
        co_return false;
    }
    const QString key = QString::fromLatin1(sidecar ? kSidecarMapKey : kProtocolMapKey);
    const QString text = fromStd(json.dump());
    const bool kept = co_await runFailoverPrefsWrite([key, text] { return preferences().setString(key, text); });
    if (!kept)
        appLog(QStringLiteral("[secure-storage] %1 persist failed: prefs flush returned false").arg(name),
               LogLevel::warning);
    co_return kept;
}

int typeRank(GroupType type)
{
    switch (type) {
    case GroupType::Selector:
        return 0;
    case GroupType::Relay:
        return 1;
    default:
        return 10;
    }
}

const Group *groupNamed(const QList<Group> &groups, const QString &name)
{
    for (const Group &g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

Json mapFields(std::initializer_list<std::pair<const char *, Json>> entries)
{
    Json out = Json::object();
    for (const auto &[key, value] : entries)
        out[key] = value;
    return out;
}

} // namespace

LineIdMap readLineIdMap(const Json &json)
{
    LineIdMap map;
    if (!json.is_object())
        return map;
    for (auto it = json.begin(); it != json.end() && map.size() < kLineMapCap; ++it) {
        const qint64 id = lineIdOf(*it);
        if (id >= 1)
            map.insert(fromStd(it.key()), id);
    }
    return map;
}

ProtocolMap readProtocolMap(const Json &json)
{
    ProtocolMap map;
    if (!json.is_object())
        return map;
    for (auto it = json.begin(); it != json.end() && map.size() < kLineMapCap; ++it) {
        if (!it->is_string())
            continue;
        const QString word = fromStd(it->get<std::string>()).trimmed();
        if (protocolWords().contains(word))
            map.insert(fromStd(it.key()), word);
    }
    return map;
}

QCoro::Task<bool> saveFailoverSidecarMap(LineIdMap map)
{
    MapObject json;
    if (map.size() <= kLineMapCap)
        for (const auto &[proxy, id] : map)
            json.set(toStd(proxy), id);
    co_return co_await saveMap(true, map.size(), json.take());
}

QCoro::Task<bool> saveFailoverProtocolMap(ProtocolMap map)
{
    MapObject json;
    if (map.size() <= kLineMapCap)
        for (const auto &[proxy, word] : map)
            json.set(toStd(proxy), toStd(word));
    co_return co_await saveMap(false, map.size(), json.take());
}

namespace {

// A subscription's renames can name every one of its tens of thousands of
// lines, megabytes of text: it is written out on a worker, and of saves that
// overlap only the newest reaches the store, so a slower older one never
// lands last.
quint64 g_latestRenameSave = 0;

QCoro::Task<void> saveRenameMap(ProxyRenameMap renames)
{
    const quint64 mine = ++g_latestRenameSave;
    auto render = [renames = std::move(renames)] {
        // The read keeps the first kLineMapCap entries; the rest would only
        // make every later write of the preferences file megabytes longer.
        MapObject json;
        qsizetype kept = 0;
        for (const auto &[from, to] : renames) {
            if (kept++ == kLineMapCap)
                break;
            json.set(toStd(from), toStd(to));
        }
        return fromStd(json.take().dump());
    };
    const QString text = co_await runInBackground(std::move(render));
    if (mine != g_latestRenameSave)
        co_return;
    const QString key = QString::fromLatin1(kRenameMapKey);
    if (!co_await runFailoverPrefsWrite([key, text] { return preferences().setString(key, text); }))
        appLog(QStringLiteral("[secure-storage] saveFailoverRenameMap persist failed: prefs flush returned false"),
               LogLevel::warning);
}

ProxyRenameMap readRenameMap(const Json &json)
{
    ProxyRenameMap out;
    if (!json.is_object())
        return out;
    for (auto it = json.begin(); it != json.end() && out.size() < kLineMapCap; ++it)
        if (it->is_string() && !it.key().empty())
            out.insert(fromStd(it.key()), fromStd(it->get<std::string>()));
    return out;
}

} // namespace

LineMaps::LineMaps(LineMapsHost &host) : m_host(host) {}

void LineMaps::reset()
{
    m_lineIds.clear();
    m_reverse.clear();
    m_protocols.clear();
    m_renames.clear();
    m_renameProcessed = false;
    m_showAll = false;
    m_signature.reset();
}

void LineMaps::installLineIds(const LineIdMap &map)
{
    m_lineIds = map;
    m_reverse.clear();
    // Later entries overwrite earlier ones: the last proxy of a line wins.
    for (const auto &[proxy, id] : m_lineIds)
        m_reverse.insert(id, proxy);
}

template <typename Map>
Map LineMaps::underConfigNames(const Map &map) const
{
    if (m_renames.isEmpty())
        return map;
    Map out;
    for (const auto &[proxy, value] : map)
        out.insert(m_renames.value(proxy, proxy), value);
    return out;
}

void LineMaps::applySidecarMap(const LineIdMap &map)
{
    const bool wasActive = m_host.isManagerActive();
    installLineIds(underConfigNames(map));
    m_host.dropGroupStatesWithoutLine(m_lineIds);
    if (const int cooldowns = m_host.noCandidateCooldownCount(); cooldowns > 0) {
        m_host.recordFailoverEvent(QStringLiteral("no_candidate_cooldown_cleared"),
                                   mapFields({{"reason", "yaml_updated"}, {"count", cooldowns}}));
        m_host.clearNoCandidateCooldowns();
    }
    // Not awaited: the store queues behind other writes and must not hold
    // the manager up.
    saveFailoverSidecarMap(m_lineIds);
    const bool active = m_host.isManagerActive();
    if (active != wasActive) {
        m_host.armTickTimer();
        if (active && m_renameProcessed)
            m_host.requestTick(QStringLiteral("manager_activated"), std::nullopt);
    }
    m_host.recordFailoverEvent(QStringLiteral("sidecar_updated"),
                               mapFields({{"proxy_count", m_lineIds.size()}, {"manager_active", active}}));
    m_host.publishGroupViews();
    m_host.publishManagerStatus();
}

void LineMaps::applyProtocolMap(const ProtocolMap &map)
{
    const bool wasActive = m_host.isManagerActive();
    m_protocols = underConfigNames(map);
    saveFailoverProtocolMap(m_protocols);
    if (m_host.isManagerActive() != wasActive)
        m_host.armTickTimer();
    m_host.publishManagerStatus();
}

void LineMaps::applyProxyRenameMap(const ProxyRenameMap &renames)
{
    if (renames.isEmpty())
        return;
    // The service names proxies as its subscription does, before the
    // transform renamed them, and every later reply sends its maps under those
    // names again: the renames are kept to move each of them onto the names
    // the core runs. The line map may arrive only after the configuration.
    if (renames != m_renames) {
        m_renames = renames;
        // Not awaited, as the maps' own stores.
        saveRenameMap(m_renames);
    }
    if (m_lineIds.isEmpty()) {
        m_renameProcessed = true;
        return;
    }
    LineIdMap lineIds;
    bool changed = false;
    for (const auto &[proxy, id] : m_lineIds) {
        const auto it = renames.constFind(proxy);
        if (it != renames.cend() && it.value() != proxy) {
            lineIds.insert(it.value(), id);
            changed = true;
        } else {
            lineIds.insert(proxy, id);
        }
    }
    if (!changed) {
        m_renameProcessed = true;
        return;
    }
    ProtocolMap protocols;
    for (const auto &[proxy, word] : m_protocols)
        protocols.insert(renames.value(proxy, proxy), word);
    m_renameProcessed = true;
    applySidecarMap(lineIds);
    if (!protocols.isEmpty())
        applyProtocolMap(protocols);
    if (m_host.isManagerActive())
        m_host.requestTick(QStringLiteral("rename_applied"), std::nullopt);
    m_host.recordFailoverEvent(QStringLiteral("rename_applied"), mapFields({{"renamed_count", renames.size()}}));
}

void LineMaps::restoreLineMaps()
{
    const auto readStored = [](const char *key) {
        const std::optional<QString> text = preferences().getString(QString::fromLatin1(key));
        if (!text || text->isEmpty())
            return Json();
        return Json::parse(toStd(*text), nullptr, false);
    };
    if (m_renames.isEmpty())
        m_renames = readRenameMap(readStored(kRenameMapKey));
    const LineIdMap lineIds = readLineIdMap(readStored(kSidecarMapKey));
    if (!lineIds.isEmpty() && m_lineIds.isEmpty())
        applySidecarMap(lineIds);
    const ProtocolMap protocols = readProtocolMap(readStored(kProtocolMapKey));
    if (!protocols.isEmpty() && m_protocols.isEmpty())
        m_protocols = protocols;
}

bool LineMaps::isMonitorableProxy(const QString &proxy) const
{
    const qint64 lineId = m_lineIds.value(proxy, 0);
    if (lineId < 1)
        return false;
    std::optional<QString> protocol;
    if (m_protocols.contains(proxy))
        protocol = m_protocols.value(proxy);
    const FailoverPolicy policy = resolveLinePolicy(m_host.policyDocument(), lineId, protocol, proxy);
    return policy.enabled && policy.regionFailoverEnabled;
}

QString LineMaps::resolveGroupTarget(const Group &group, const QList<Group> &groups,
                                     const SelectedMap &selectedMap) const
{
    QSet<QString> visited;
    return resolveTarget(group, groups, selectedMap, visited);
}

QString LineMaps::resolveTarget(const Group &group, const QList<Group> &groups, const SelectedMap &selectedMap,
                                QSet<QString> &visited) const
{
    if (visited.contains(group.name))
        return QString();
    visited.insert(group.name);
    // A hidden entry wrapper group carries the name of its line's proxy.
    if (isMonitorableProxy(group.name))
        return group.name;
    const QString choice = currentProxyNameOfGroup(group, selectedMap.value(group.name));
    if (choice.isEmpty())
        return QString();
    if (isMonitorableProxy(choice))
        return choice;
    if (const Group *next = groupNamed(groups, choice))
        return resolveTarget(*next, groups, selectedMap, visited);
    return choice;
}

bool LineMaps::isFocused(const Group &group) const
{
    if (group.type != GroupType::Selector || group.hidden.value_or(false) || m_lineIds.isEmpty())
        return false;
    return std::any_of(group.all.cbegin(), group.all.cend(),
                       [this](const Proxy &p) { return m_lineIds.contains(p.name); });
}

template <typename Filter>
MonitoredSelection LineMaps::resolveGroups(const QList<Group> &groups, const SelectedMap &selectedMap,
                                           Filter filter) const
{
    MonitoredSelection out;
    if (groups.isEmpty())
        return out;
    QList<Group> sorted = groups;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Group &a, const Group &b) {
        const int ra = typeRank(a.type), rb = typeRank(b.type);
        return ra != rb ? ra < rb : a.name < b.name;
    });
    for (const Group &g : sorted) {
        if (!filter(g))
            continue;
        const QString target = resolveGroupTarget(g, groups, selectedMap);
        if (!target.isEmpty() && isMonitorableProxy(target))
            out.insert(g.name, target);
    }
    return out;
}

MonitoredSelection LineMaps::buildMonitoredSelection(const QList<Group> &groups, const SelectedMap &selectedMap)
{
    const auto all = [](const Group &) { return true; };
    MonitoredSelection selection;
    QString mode;
    qsizetype inferredFocused = 0, explicitOverlay = 0;
    if (m_showAll) {
        selection = resolveGroups(groups, selectedMap, all);
        mode = QStringLiteral("dev_show_all");
    } else {
        selection = resolveGroups(groups, selectedMap, [this](const Group &g) { return isFocused(g); });
        inferredFocused = selection.size();
        for (const auto &[groupName, proxy] : selectedMap) {
            if (groupName.isEmpty() || selection.contains(groupName) || proxy.isEmpty())
                continue;
            const Group *group = groupNamed(groups, groupName);
            if (!group || !isFocused(*group))
                continue;
            const QString target = resolveGroupTarget(*group, groups, selectedMap);
            if (target.isEmpty() || !isMonitorableProxy(target))
                continue;
            selection.insert(groupName, target);
            ++explicitOverlay;
        }
        if (selection.isEmpty()) {
            selection = resolveGroups(groups, selectedMap, all);
            mode = QStringLiteral("empty_fallback");
        } else {
            mode = QStringLiteral("focused");
        }
    }

    if (selection.isEmpty()) {
        m_signature.reset();
        return selection;
    }
    QStringList pairs;
    for (const auto &[groupName, proxy] : selection)
        pairs.append(groupName + u'=' + proxy);
    pairs.sort();
    const QString signature = mode + u'|' + pairs.join(u'|');
    if (m_signature == signature)
        return selection;
    m_signature = signature;
    const qsizetype sidecarSize = m_lineIds.size();
    if (mode == u"dev_show_all") {
        m_host.recordFailoverEvent(
            QStringLiteral("selectedmap_inferred"),
            mapFields({{"groups", selection.size()}, {"sidecar_size", sidecarSize}, {"mode", "dev_show_all"}}));
    } else if (mode == u"empty_fallback") {
        m_host.recordFailoverEvent(QStringLiteral("selectedmap_focused_empty_fallback"),
                                   mapFields({{"explicit_count", selectedMap.size()},
                                             {"fallback_groups", selection.size()},
                                             {"sidecar_size", sidecarSize}}));
    } else {
        m_host.recordFailoverEvent(QStringLiteral("selectedmap_focused"),
                                   mapFields({{"union_count", selection.size()},
                                             {"inferred_focused", inferredFocused},
                                             {"explicit_overlay", explicitOverlay},
                                             {"explicit_count", selectedMap.size()},
                                             {"sidecar_size", sidecarSize}}));
    }
    return selection;
}

QSet<QString> LineMaps::remapRestriction(const QSet<QString> &requested, const MonitoredSelection &selection,
                                         const QList<Group> &groups, const SelectedMap &selectedMap) const
{
    QSet<QString> out;
    for (const QString &name : requested) {
        if (selection.contains(name)) {
            out.insert(name);
            continue;
        }
        const Group *group = groupNamed(groups, name);
        if (!group)
            continue;
        const QString target = resolveGroupTarget(*group, groups, selectedMap);
        if (target.isEmpty() || !isMonitorableProxy(target))
            continue;
        for (const auto &[monitored, proxy] : selection) {
            if (proxy == target) {
                out.insert(monitored);
                break;
            }
        }
    }
    return out;
}

void LineMaps::toggleShowAllSelectorGroups(bool enabled, const QList<Group> &groups, const SelectedMap &selectedMap)
{
    if (enabled == m_showAll)
        return;
    m_showAll = enabled;
    m_signature.reset();
    m_host.recordFailoverEvent(QStringLiteral("dev_show_all_inferred_toggled"), mapFields({{"enabled", enabled}}));
    const MonitoredSelection selection = buildMonitoredSelection(groups, selectedMap);
    if (m_host.dropGroupStatesOutside(selection) > 0)
        m_host.publishGroupViews();
    if (m_host.isManagerActive())
        m_host.requestTick(QStringLiteral("dev_show_all_toggled"), std::nullopt);
}

} // namespace bw
