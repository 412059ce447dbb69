#include "config/subscription_transform.h"

#include "platform/background.h"
#include "platform/secret_bytes.h"
#include "platform/secret_json.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/yaml.h"
#include "storage/vault/managed_config_classifier.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>
#include <functional>
#include <utility>
#include <vector>

namespace bw {

namespace {

struct RegionCode
{
    const char *region;
    char code[3];
};

// Order matters: the first region named in a proxy name wins.
constexpr std::array<RegionCode, 26> kRegionTable{{
    {"香港", "HK"},     {"日本", "JP"},   {"美国", "US"},   {"新加坡", "SG"}, {"台湾", "TW"},   {"俄罗斯", "RU"},
    {"韩国", "KR"},     {"英国", "GB"},   {"德国", "DE"},   {"法国", "FR"},   {"加拿大", "CA"}, {"澳大利亚", "AU"},
    {"印度", "IN"},     {"泰国", "TH"},   {"越南", "VN"},   {"菲律宾", "PH"}, {"马来西亚", "MY"}, {"印尼", "ID"},
    {"巴西", "BR"},     {"土耳其", "TR"}, {"阿根廷", "AR"}, {"荷兰", "NL"},   {"意大利", "IT"}, {"西班牙", "ES"},
    {"瑞士", "CH"},     {"爱尔兰", "IE"},
}};

constexpr std::array<std::pair<const char *, const char *>, 27> kCityTable{{
    {"莫斯科", "俄罗斯"}, {"洛杉矶", "美国"},     {"圣何塞", "美国"}, {"西雅图", "美国"}, {"芝加哥", "美国"},
    {"达拉斯", "美国"},   {"纽约", "美国"},       {"硅谷", "美国"},   {"东京", "日本"},   {"大阪", "日本"},
    {"首尔", "韩国"},     {"伦敦", "英国"},       {"法兰克福", "德国"}, {"巴黎", "法国"}, {"悉尼", "澳大利亚"},
    {"孟买", "印度"},     {"曼谷", "泰国"},       {"胡志明", "越南"}, {"雅加达", "印尼"}, {"圣保罗", "巴西"},
    {"多伦多", "加拿大"}, {"温哥华", "加拿大"},   {"阿姆斯特丹", "荷兰"}, {"米兰", "意大利"}, {"马德里", "西班牙"},
    {"苏黎世", "瑞士"},   {"都柏林", "爱尔兰"},
}};

constexpr std::array<std::string_view, 12> kLanDirectRules{
    "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve",   "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve",
    "IP-CIDR,172.16.0.0/12,DIRECT,no-resolve", "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve",
    "IP-CIDR,169.254.0.0/16,DIRECT,no-resolve", "IP-CIDR6,::1/128,DIRECT,no-resolve",
    "IP-CIDR6,fc00::/7,DIRECT,no-resolve",      "IP-CIDR6,fe80::/10,DIRECT,no-resolve",
    "DOMAIN-SUFFIX,local,DIRECT",               "DOMAIN-SUFFIX,lan,DIRECT",
    "DOMAIN-SUFFIX,home.arpa,DIRECT",           "DOMAIN,localhost,DIRECT",
};

constexpr std::array<const char *, 4> kFakeIpFilterDefaults{"+.lan", "+.local", "+.home.arpa", "localhost"};

constexpr std::array<const char *, 6> kInfoNodeWords{"网址", "套餐", "到期", "剩余", "官网", "客服"};

struct RegionEntry
{
    QString region;
    QString flag;
};

QString flagOfCode(const char code[3])
{
    QString flag;
    for (int i = 0; i < 2; ++i) {
        const char32_t indicator = 0x1F1E6 + char32_t(code[i] - 'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

const QList<RegionEntry> &regionEntries()
{
    static const QList<RegionEntry> entries = [] {
        QList<RegionEntry> out;
        for (const RegionCode &r : kRegionTable)
            out.append({QString::fromUtf8(r.region), flagOfCode(r.code)});
        return out;
    }();
    return entries;
}

const QList<std::pair<QString, QString>> &cityEntries()
{
    static const QList<std::pair<QString, QString>> entries = [] {
        QList<std::pair<QString, QString>> out;
        for (const auto &[city, region] : kCityTable)
            out.append({QString::fromUtf8(city), QString::fromUtf8(region)});
        return out;
    }();
    return entries;
}

std::optional<QString> cityRegion(const QString &text, bool exact)
{
    for (const auto &[city, region] : cityEntries())
        if (exact ? text == city : text.contains(city))
            return region;
    return std::nullopt;
}

[[noreturn]] void fail(const std::string &what)
{
    throw SubscriptionTransformError(what);
}

// A list of objects, or an error naming the key.
void requireListOfMappings(const Json &value, const char *key)
{
    if (!value.is_array())
        fail(std::string("\"") + key + "\" is not a list");
    for (const Json &e : value)
        if (!e.is_object())
            fail(std::string("\"") + key + "\" holds an element that is not a mapping");
}

// A list whose items were all moved out is emptied before it goes: Json's
// teardown of a list first moves every item onto a stack of its own, which
// for ten thousand moved-out lines costs more than the move itself.
void dropMovedOut(Json &list)
{
    if (list.is_array())
        list.get_ref<Json::array_t &>().clear();
}

// An empty list with room for count items.
Json listFor(std::size_t count)
{
    Json list = Json::array();
    list.get_ref<Json::array_t &>().reserve(count);
    return list;
}

// A name, a member or a server the document gave as a number (123, 0123) is
// the text it was written as: the core reads these fields as text.
std::optional<QString> memberText(const Json &member)
{
    // A plain text, nearly every one, is converted where it stands.
    if (member.is_string() && !yaml::isKeptText(member))
        return fromStd(member.get_ref<const std::string &>());
    if (const std::optional<std::string> text = yaml::textOf(member))
        return fromStd(*text);
    return std::nullopt;
}

QString proxyName(const Json &proxy)
{
    const auto it = proxy.find("name");
    std::optional<QString> text = it == proxy.end() ? std::nullopt : memberText(*it);
    if (!text)
        fail("a proxy name is not text");
    return std::move(*text);
}

// The text form of a scalar the document gave where a text was expected.
QString textForm(const Json &value)
{
    if (std::optional<QString> text = memberText(value))
        return std::move(*text);
    return fromStd(value.dump());
}

QString groupName(const Json &group)
{
    const auto it = group.find("name");
    return it == group.end() ? QString() : textForm(*it);
}

// Whether the line's type is ssr in any case. Only S and R lower-case to s
// and r, so the bytes are compared as they stand.
bool isSsrLine(const Json &proxy)
{
    const auto it = proxy.find("type");
    if (it == proxy.end())
        return false;
    if (!it->is_string())
        fail("a proxy type is not text");
    const std::string &type = it->get_ref<const std::string &>();
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return type.size() == 3 && lower(type[0]) == 's' && lower(type[1]) == 's' && lower(type[2]) == 'r';
}

bool hasWarningMarker(const QString &name)
{
    static const QString marker = QString::fromUtf8("\u26A0\uFE0F");
    return name.contains(marker);
}

// The bytes of a text where they are its UTF-8 as a QString reads it: a
// plain text that opens with neither a byte order mark (dropped on the way
// into a QString) nor the mark of a kept source text, both of which open
// with 0xEF. The reader gives only valid UTF-8, which and its QString
// determine each other, so two such texts are the same QString exactly when
// their bytes are equal.
std::optional<std::string_view> bytesAsRead(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string &text = value.get_ref<const std::string &>();
    if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF)
        return std::nullopt;
    return std::string_view(text);
}

// Lines by the UTF-8 of their names, so that the groups' members (tens of
// thousands in a large subscription) are looked up without a QString made,
// hashed and freed for each. A member that is not plain text goes the long
// way: its text is converted and its UTF-8 looked up. The names' bytes are
// copied into one block in the lines' order, so a group listing its members
// in that order reads them front to back instead of all over the tree.
class LinesByName
{
public:
    // Room for count names without growing: an open table of four times as
    // many slots of an entry number each (small enough to stay in the
    // cache), where a node-based map would allocate each entry.
    explicit LinesByName(std::size_t count)
    {
        std::size_t room = 16;
        while (room < 4 * count)
            room *= 2;
        m_slots.assign(room, kEmpty);
        m_entries.reserve(count);
    }

    // name is the line's name as a value of the tree, text the same as a
    // QString. The first line of a name stands for all of them.
    std::size_t add(const Json &name, const QString &text, std::size_t line)
    {
        std::string converted;
        std::string_view key;
        if (const std::optional<std::string_view> bytes = bytesAsRead(name)) {
            key = *bytes;
        } else {
            converted = toStd(text);
            key = converted;
        }
        const std::size_t hash = std::hash<std::string_view>{}(key);
        if (2 * (m_entries.size() + 1) > m_slots.size())
            grow();
        std::uint32_t &slot = m_slots[slotFor(key, hash)];
        if (slot != kEmpty)
            return m_entries[slot].line;
        slot = std::uint32_t(m_entries.size());
        m_entries.push_back({hash, m_bytes.size(), key.size(), line});
        m_bytes.append(key);
        return line;
    }

    // A group lists its members mostly in the lines' order, so the entry
    // after the last one found is tried before the table.
    std::optional<std::size_t> find(const Json &member)
    {
        if (const std::optional<std::string_view> bytes = bytesAsRead(member))
            return lookup(*bytes);
        const std::optional<QString> text = memberText(member);
        if (!text)
            return std::nullopt;
        return lookup(toStd(*text));
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    struct Entry
    {
        std::size_t hash;
        std::size_t offset;
        std::size_t size;
        std::size_t line;
    };

    // The hash first: the bytes are compared only for the entry that holds
    // them, nearly always.
    bool holds(const Entry &entry, std::string_view key, std::size_t hash) const
    {
        return entry.hash == hash && entry.size == key.size()
            && std::string_view(m_bytes).substr(entry.offset, entry.size) == key;
    }

    std::size_t slotFor(std::string_view key, std::size_t hash) const
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i] != kEmpty && !holds(m_entries[m_slots[i]], key, hash))
            i = (i + 1) & mask;
        return i;
    }

    std::optional<std::size_t> lookup(std::string_view key)
    {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        std::uint32_t entry =
            m_next < m_entries.size() && holds(m_entries[m_next], key, hash) ? std::uint32_t(m_next) : kEmpty;
        if (entry == kEmpty)
            entry = m_slots[slotFor(key, hash)];
        if (entry == kEmpty)
            return std::nullopt;
        m_next = std::size_t(entry) + 1;
        return m_entries[entry].line;
    }

    void grow()
    {
        m_slots.assign(m_slots.size() * 2, kEmpty);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t e = 0; e < m_entries.size(); ++e) {
            std::size_t i = m_entries[e].hash & mask;
            while (m_slots[i] != kEmpty)
                i = (i + 1) & mask;
            m_slots[i] = std::uint32_t(e);
        }
    }

    std::vector<std::uint32_t> m_slots;
    std::vector<Entry> m_entries;
    std::string m_bytes;
    std::size_t m_next = 0;
};

// Sets a text value to text, in the string it holds where it is one (its
// room is reused and no new value is made).
void setText(Json &value, std::string text)
{
    if (value.is_string())
        value.get_ref<std::string &>() = std::move(text);
    else
        value = std::move(text);
}

// names[i] is the final name of a line; real[i] whether the line of the
// table's first index for that name is counted (some line of the name is not
// hidden), realCount how many names are.
std::optional<QString> findMainSelectGroup(const Json &groups, LinesByName &finals,
                                           const std::vector<char> &real, std::size_t realCount,
                                           const QSet<QString> &wrapperGroups)
{
    if (realCount == 0)
        return std::nullopt;
    const double needed = 0.8 * double(realCount);
    // Which group last counted a line, so a member listed twice counts once.
    std::vector<std::uint32_t> countedIn(real.size(), 0);
    std::uint32_t ordinal = 0;
    for (const Json &group : groups) {
        const auto name = group.find("name");
        const std::optional<QString> named = name == group.end() ? std::nullopt : memberText(*name);
        if (!named)
            continue;
        const QString &text = *named;
        if (wrapperGroups.contains(text))
            continue;
        const auto type = group.find("type");
        if (type == group.end() || !type->is_string() || fromStd(type->get<std::string>()).toLower() != u"select")
            continue;
        const auto members = group.find("proxies");
        if (members == group.end() || !members->is_array())
            continue;
        ++ordinal;
        std::size_t covered = 0;
        for (const Json &m : *members)
            if (const std::optional<std::size_t> line = finals.find(m);
                line && real[*line] && countedIn[*line] != ordinal) {
                countedIn[*line] = ordinal;
                ++covered;
            }
        if (covered != 0 && double(covered) >= needed)
            return text;
    }
    return std::nullopt;
}

QByteArray written(const Json &document)
{
    std::string text = yaml::toYamlText(document);
    QByteArray out(text.data(), qsizetype(text.size()));
    zeroBytes(text);
    return out;
}

// Whether the document holds a line the store's content gate counts as
// remote (a proxy whose type is text and not a built-in one). A type kept as
// its source text is left out: only a plain text is sure to read back from
// the written document as the same value.
bool holdsRemoteNodes(const Json &document)
{
    const auto proxies = document.find("proxies");
    if (proxies == document.end() || !proxies->is_array())
        return false;
    return std::any_of(proxies->begin(), proxies->end(), [](const Json &proxy) {
        return isRemoteProxyEntry(proxy) && !yaml::isKeptText(proxy.at("type"));
    });
}

void writeDocument(TransformResult &result, const Json &document)
{
    result.yaml = written(document);
    result.yamlHasRemoteNodes = holdsRemoteNodes(document);
}

Json parsedDocument(QByteArrayView text)
{
    auto parsed = yaml::parse(text);
    if (!parsed.hasValue())
        throw SubscriptionUnreadableError("malformed YAML: " + toStd(parsed.error().message));
    return std::move(parsed.value());
}

} // namespace

std::optional<QString> regionFlag(const QString &region)
{
    for (const RegionEntry &e : regionEntries())
        if (e.region == region)
            return e.flag;
    return std::nullopt;
}

QString regionDisplayName(const QString &region)
{
    const std::optional<QString> flag = regionFlag(region);
    return flag ? *flag + QLatin1Char(' ') + region : region;
}

std::optional<QString> regionOf(const QString &proxyName)
{
    for (const RegionEntry &e : regionEntries())
        if (proxyName.contains(e.region))
            return e.region;
    if (std::optional<QString> region = cityRegion(proxyName, false))
        return region;
    static const QRegularExpression cornered(QString::fromUtf8("【(.+?)】\\s*(.+?)\\s+\\S+$"));
    static const QRegularExpression bracketed(QStringLiteral("\\[(.+?)\\]\\s*(.+?)\\s+\\S+$"));
    QRegularExpressionMatch match = cornered.match(proxyName);
    if (!match.hasMatch())
        match = bracketed.match(proxyName);
    if (!match.hasMatch())
        return std::nullopt;
    const QString second = match.captured(2).trimmed();
    if (std::optional<QString> region = cityRegion(second, true))
        return region;
    return second;
}

namespace {

// What tells an information line, its name's words aside.
bool isInfoServerOrYear(const QString &name, const Json &proxy)
{
    // The server's text looked at as bytes: a text the document gave is UTF-8.
    if (const auto server = proxy.find("server"); server != proxy.end()) {
        const std::optional<std::string> kept = server->is_string() && !yaml::isKeptText(*server)
                                                    ? std::nullopt
                                                    : yaml::textOf(*server);
        std::string_view text = kept ? std::string_view(*kept)
                                : server->is_string() ? std::string_view(server->get_ref<const std::string &>())
                                                      : std::string_view();
        // As its QString reads: without a leading byte order mark.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        if (text.substr(0, 6) == "0.0.0.")
            return true;
    }
    // A leading year: four ASCII digits, then ASCII white space.
    const auto digit = [&name](qsizetype i) { return name.at(i) >= u'0' && name.at(i) <= u'9'; };
    return name.size() > 4 && digit(0) && digit(1) && digit(2) && digit(3)
        && QStringView(u" \t\n\v\f\r").contains(name.at(4));
}

// isInfoNode for a line whose name value is nameValue: a plain text's words
// are found in its UTF-8 where it stands (a whole character's bytes match
// only that character in valid UTF-8).
bool isInfoLine(const QString &name, const Json &nameValue, const Json &proxy)
{
    if (isInfoServerOrYear(name, proxy))
        return true;
    const std::optional<std::string_view> bytes = bytesAsRead(nameValue);
    if (!bytes)
        return isInfoNode(name, proxy);
    return std::any_of(kInfoNodeWords.begin(), kInfoNodeWords.end(),
                       [&](const char *word) { return bytes->find(word) != std::string_view::npos; });
}

} // namespace

bool isInfoNode(const QString &name, const Json &proxy)
{
    if (isInfoServerOrYear(name, proxy))
        return true;
    static const QList<QString> words = [] {
        QList<QString> out;
        for (const char *word : kInfoNodeWords)
            out.append(QString::fromUtf8(word));
        return out;
    }();
    for (const QString &word : words)
        if (name.contains(word))
            return true;
    return false;
}

bool isDirectTagged(const QString &name)
{
    static const QString cornered = QString::fromUtf8("【直连】");
    static const QString bracketed = QString::fromUtf8("[直连]");
    return name.contains(cornered) || name.contains(bracketed);
}

void addLanDirectRules(Json &document)
{
    // Which of the LAN rules the document has, found by their bytes: a text
    // the document gave is UTF-8, the same as its QString unless it opens
    // with a byte order mark (dropped on the way), which goes the long way.
    std::array<bool, kLanDirectRules.size()> present{};
    const auto existing = document.find("rules");
    if (existing != document.end() && existing->is_array()) {
        for (const Json &r : *existing) {
            if (!r.is_string())
                fail("a rule is not text");
            const std::string_view bytes = r.get_ref<const std::string &>();
            const bool marked = bytes.substr(0, 3) == "\xEF\xBB\xBF";
            const QString text = marked ? fromStd(r.get_ref<const std::string &>()) : QString();
            for (std::size_t i = 0; i < kLanDirectRules.size(); ++i)
                if (marked ? text == fromStd(std::string(kLanDirectRules[i])) : bytes == kLanDirectRules[i])
                    present[i] = true;
        }
    }
    Json rules = Json::array();
    rules.get_ref<Json::array_t &>().reserve(kLanDirectRules.size()
                                            + (existing != document.end() && existing->is_array() ? existing->size() : 0));
    for (std::size_t i = 0; i < kLanDirectRules.size(); ++i)
        if (!present[i])
            rules.push_back(kLanDirectRules[i]);
    if (existing != document.end() && existing->is_array())
        for (Json &r : *existing)
            rules.push_back(std::move(r));
    if (existing != document.end())
        dropMovedOut(*existing);
    document["rules"] = std::move(rules);
}

void addFakeIpFilterDefaults(Json &document)
{
    const auto dns = document.find("dns");
    if (dns == document.end() || !dns->is_object())
        return;
    if (const auto enable = dns->find("enable"); enable != dns->end() && enable->is_boolean() && !enable->get<bool>())
        return;
    if (const auto mode = dns->find("fake-ip-filter-mode");
        mode != dns->end() && mode->is_string() && fromStd(mode->get<std::string>()).toLower() == u"rule")
        return;
    Json filter = Json::array();
    if (const auto existing = dns->find("fake-ip-filter"); existing != dns->end() && existing->is_array())
        filter = *existing;
    QSet<QString> lower;
    for (const Json &f : filter) {
        if (!f.is_string())
            fail("a fake-ip filter entry is not text");
        lower.insert(fromStd(f.get<std::string>()).toLower());
    }
    bool appended = false;
    for (const char *entry : kFakeIpFilterDefaults) {
        if (lower.contains(QString::fromUtf8(entry)))
            continue;
        filter.push_back(entry);
        appended = true;
    }
    if (appended)
        (*dns)["fake-ip-filter"] = std::move(filter);
}

namespace {

// An object's entries as a plain list, to append to without the map's own
// search for an existing key (the callers' keys are distinct).
Json::object_t::Container &appendableEntries(Json &object)
{
    return object.get_ref<Json::object_t &>();
}

// A copy of an SSR line under another name and server, made entry by entry:
// copying the whole line and then setting the two made and freed both texts
// once more for each of the pool's addresses.
Json ssrReplicaOf(const Json &line, std::string name, const std::string &server)
{
    Json copy(Json::value_t::object);
    auto &entries = appendableEntries(copy);
    const auto &source = line.get_ref<const Json::object_t &>();
    entries.reserve(source.size() + 1);
    bool hasServer = false;
    for (const auto &[key, value] : source) {
        if (key == "name") {
            entries.emplace_back(key, Json(std::move(name)));
        } else if (key == "server") {
            entries.emplace_back(key, Json(server));
            hasServer = true;
        } else {
            entries.emplace_back(key, value);
        }
    }
    if (!hasServer)
        entries.emplace_back("server", Json(server));
    return copy;
}

Json entryWrapperGroupOf(const std::string &name, Json members)
{
    Json group(Json::value_t::object);
    auto &entries = appendableEntries(group);
    entries.reserve(8);
    entries.emplace_back("name", Json(name));
    entries.emplace_back("type", Json("fallback"));
    entries.emplace_back("url", Json(kWrapperHealthCheckUrl));
    entries.emplace_back("interval", Json(30));
    entries.emplace_back("timeout", Json(3000));
    entries.emplace_back("lazy", Json(true));
    entries.emplace_back("hidden", Json(true));
    entries.emplace_back("proxies", std::move(members));
    return group;
}

// The wrapper groups' names, and with members set each one's members.
void injectWrappers(const QStringList &pool, Json &groups, const QHash<QString, QString> &regionByName,
                    Json &proxies, QSet<QString> &wrapperGroups, QHash<QString, QStringList> *wrapperMembers)
{
    Json snapshot = std::move(proxies);
    proxies = listFor(snapshot.size());
    Json replicas = Json::array();
    Json wrappers = Json::array();
    std::vector<std::string> servers;
    std::vector<std::string> prefixes;
    servers.reserve(std::size_t(pool.size()));
    prefixes.reserve(std::size_t(pool.size()) + 1);
    for (qsizetype k = 0; k <= pool.size(); ++k) {
        prefixes.push_back("_e" + std::to_string(k) + "_");
        if (k < pool.size())
            servers.push_back(toStd(pool.at(k)));
    }
    int applied = 0;
    int nonSsr = 0;
    int excluded = 0;
    int noRegion = 0;
    for (Json &proxy : snapshot) {
        if (!isSsrLine(proxy)) {
            ++nonSsr;
            proxies.push_back(std::move(proxy));
            continue;
        }
        const QString name = proxyName(proxy);
        if (isDirectTagged(name)) {
            ++excluded;
            proxies.push_back(std::move(proxy));
            continue;
        }
        if (!regionByName.contains(name)) {
            ++noRegion;
            appLog(QStringLiteral("[phase-b] skip ssr \"") + name + QStringLiteral("\" reason=no_region"));
            proxies.push_back(std::move(proxy));
            continue;
        }
        // The UTF-8 of "_eK_" + name is the prefix's bytes and then the name's.
        const std::string nameText = toStd(name);
        Json members = listFor(std::size_t(pool.size()) + 1);
        members.push_back(prefixes[0] + nameText);
        // The copies first, so the line itself becomes its own replica
        // instead of being copied once more and freed.
        std::vector<Json> copies;
        copies.reserve(std::size_t(pool.size()));
        for (std::size_t k = 1; k <= servers.size(); ++k) {
            std::string replicaName = prefixes[k] + nameText;
            members.push_back(replicaName);
            copies.push_back(ssrReplicaOf(proxy, std::move(replicaName), servers[k - 1]));
        }
        Json replica = std::move(proxy);
        replica["name"] = members.front();
        replicas.push_back(std::move(replica));
        for (Json &copy : copies)
            replicas.push_back(std::move(copy));
        if (wrapperMembers) {
            QStringList names;
            names.reserve(pool.size() + 1);
            for (qsizetype k = 0; k <= pool.size(); ++k)
                names.append(QString::fromLatin1(prefixes[std::size_t(k)]) + name);
            wrapperMembers->insert(name, names);
        }
        wrappers.push_back(entryWrapperGroupOf(nameText, std::move(members)));
        wrapperGroups.insert(name);
        ++applied;
    }
    dropMovedOut(snapshot);
    proxies.get_ref<Json::array_t &>().reserve(proxies.size() + replicas.size());
    for (Json &r : replicas)
        proxies.push_back(std::move(r));
    dropMovedOut(replicas);
    if (!wrappers.empty()) {
        wrappers.get_ref<Json::array_t &>().reserve(wrappers.size() + groups.size());
        for (Json &g : groups)
            wrappers.push_back(std::move(g));
        dropMovedOut(groups);
        groups = std::move(wrappers);
    }
    QStringList firstTwo = pool.mid(0, 2);
    appLog(QStringLiteral("[phase-b] done entry_ips=%1 first_two=[%2] applied=%3 skip(non_ssr=%4 excluded=%5 "
                          "no_region=%6) wrapper_type=fallback wrapper_groups=%7")
               .arg(pool.size())
               .arg(firstTwo.join(QStringLiteral(", ")))
               .arg(applied)
               .arg(nonSsr)
               .arg(excluded)
               .arg(noRegion)
               .arg(wrapperGroups.size()));
}

} // namespace

EntryWrapperResult injectEntryWrapperGroups(const QStringList &pool, Json &groups,
                                            const QHash<QString, QString> &regionByName, Json &proxies)
{
    EntryWrapperResult result;
    injectWrappers(pool, groups, regionByName, proxies, result.wrapperGroups, &result.wrapperMembers);
    return result;
}

TransformResult transformSubscription(QByteArrayView text, const std::optional<QStringList> &givenPool)
{
    Json document = parsedDocument(text);
    Json proxies;
    Json groups;
    // The trees hold every line's password and id; they go with the call.
    const ZeroJsonOnExit wipe{&document, &proxies, &groups};
    TransformResult result;
    if (!document.is_object()) {
        result.yaml = text.toByteArray();
        return result;
    }
    const auto proxiesIt = document.find("proxies");
    const auto groupsIt = document.find("proxy-groups");
    if (proxiesIt != document.end())
        requireListOfMappings(*proxiesIt, "proxies");
    if (groupsIt != document.end())
        requireListOfMappings(*groupsIt, "proxy-groups");
    if (proxiesIt == document.end() || groupsIt == document.end()) {
        addLanDirectRules(document);
        addFakeIpFilterDefaults(document);
        writeDocument(result, document);
        return result;
    }
    proxies = std::move(*proxiesIt);
    groups = std::move(*groupsIt);

    // One pass over the lines, a large document's lines being out of the
    // cache by the next one: each line's name read, whether it is an
    // information line, its region and its flag, its name set flagged in the
    // tree. names[k] is the name, after its flag, of the k-th line kept.
    std::vector<QString> names;
    std::vector<QString> originals;
    names.reserve(proxies.size());
    originals.reserve(proxies.size());
    QSet<QString> hidden;
    std::vector<char> info(proxies.size(), 0);
    QHash<QString, QString> &renames = result.proxyRenames;
    result.regionByName.reserve(qsizetype(proxies.size()));
    // The kept lines renamed, by their names before, with each new name's
    // UTF-8 at flaggedAt[k] in flaggedText; and the kept lines by their names
    // after, the first line of each name standing for all of them.
    LinesByName renamed(proxies.size());
    std::string flaggedText;
    std::vector<std::pair<std::size_t, std::size_t>> flaggedAt(proxies.size());
    LinesByName finals(proxies.size());
    std::vector<std::size_t> firstOf;
    firstOf.reserve(proxies.size());
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        Json &p = proxies[i];
        const QString name = proxyName(p);
        Json &nameValue = p.at("name");
        if (isInfoLine(name, nameValue, p)) {
            info[i] = 1;
            hidden.insert(name);
            continue;
        }
        const std::size_t k = names.size();
        originals.push_back(name);
        QString flaggedName = name;
        if (std::optional<QString> region = regionOf(name)) {
            const std::optional<QString> flag = regionFlag(*region);
            if (flag && !name.startsWith(*flag)) {
                QString flagged;
                flagged.reserve(flag->size() + 1 + name.size());
                flagged.append(*flag).append(QLatin1Char(' ')).append(name);
                // The UTF-8 of the flagged name is the flag's, a space and
                // the name's, which the tree holds already for a plain text.
                const std::optional<std::string_view> bytes = bytesAsRead(nameValue);
                const std::string nameText = bytes ? std::string() : toStd(name);
                const std::string_view nameBytes = bytes ? *bytes : std::string_view(nameText);
                const std::size_t at = flaggedText.size();
                flaggedText.append(toStd(*flag)).append(1, ' ').append(nameBytes);
                flaggedAt[k] = {at, flaggedText.size() - at};
                renamed.add(nameValue, name, k);
                setText(nameValue, flaggedText.substr(at));
                renames.insert(name, flagged);
                flaggedName = std::move(flagged);
            }
            result.regionByName.insert(flaggedName, std::move(*region));
        }
        firstOf.push_back(finals.add(nameValue, flaggedName, k));
        names.push_back(std::move(flaggedName));
    }
    // The lines are moved into a new list only when some go.
    if (!hidden.isEmpty()) {
        Json kept = listFor(names.size());
        for (std::size_t i = 0; i < proxies.size(); ++i)
            if (!info[i])
                kept.push_back(std::move(proxies[i]));
        dropMovedOut(proxies);
        proxies = std::move(kept);
    }
    if (!hidden.isEmpty()) {
        for (Json &g : groups) {
            const auto members = g.find("proxies");
            if (members == g.end() || !members->is_array())
                continue;
            Json kept = listFor(members->size());
            for (Json &m : *members)
                if (const std::optional<QString> member = memberText(m); !(member && hidden.contains(*member)))
                    kept.push_back(std::move(m));
            dropMovedOut(*members);
            *members = std::move(kept);
        }
    }
    {
        Json kept = listFor(groups.size());
        for (Json &g : groups)
            if (!hasWarningMarker(groupName(g)))
                kept.push_back(std::move(g));
        dropMovedOut(groups);
        groups = std::move(kept);
    }
    if (!renames.isEmpty()) {
        for (Json &group : groups) {
            const auto members = group.find("proxies");
            if (members == group.end() || !members->is_array())
                continue;
            for (Json &m : *members)
                if (const std::optional<std::size_t> line = renamed.find(m)) {
                    const auto [at, size] = flaggedAt[*line];
                    setText(m, flaggedText.substr(at, size));
                }
        }
    }
    // Which names count for the main group: a name some line of which is
    // not hidden.
    std::vector<char> real(names.size(), 0);
    std::size_t realCount = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!real[firstOf[k]] && (hidden.isEmpty() || !hidden.contains(originals[k]))) {
            real[firstOf[k]] = 1;
            ++realCount;
        }
    }

    QStringList pool;
    if (givenPool)
        for (const QString &ip : *givenPool)
            if (!ip.trimmed().isEmpty())
                pool.append(ip);
    if (!pool.isEmpty())
        injectWrappers(pool, groups, result.regionByName, proxies, result.wrapperGroups, nullptr);

    result.mainSelectGroup = findMainSelectGroup(groups, finals, real, realCount, result.wrapperGroups);
    addLanDirectRules(document);
    addFakeIpFilterDefaults(document);

    result.groupMembers.reserve(qsizetype(groups.size()));
    result.groupOrder.reserve(qsizetype(groups.size()));
    for (const Json &g : groups) {
        QStringList members;
        if (const auto it = g.find("proxies"); it != g.end() && it->is_array()) {
            members.reserve(qsizetype(it->size()));
            // A line's name is the QString already made for it, shared.
            for (const Json &m : *it) {
                const std::optional<std::size_t> line = finals.find(m);
                members.append(line ? names[*line] : textForm(m));
            }
        }
        QString name = groupName(g);
        result.groupMembers.insert(name, std::move(members));
        result.groupOrder.append(std::move(name));
    }
    document["proxies"] = std::move(proxies);
    document["proxy-groups"] = std::move(groups);
    writeDocument(result, document);
    return result;
}

TransformResult transformSubscriptionSafely(QByteArrayView document, const std::optional<QStringList> &pool)
{
    try {
        return transformSubscription(document, pool);
    } catch (const SubscriptionUnreadableError &e) {
        const QString error = QString::fromUtf8(e.what());
        try {
            appLog(QStringLiteral("[config-transform] document refused by the reader, not passed on: ") + error,
                   LogLevel::warning);
        } catch (...) {
        }
        TransformResult refused;
        refused.yaml = document.toByteArray();
        refused.degraded = true;
        refused.unreadable = error;
        return refused;
    } catch (...) {
        QString error = QStringLiteral("unknown error");
        try {
            throw;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
        }
        try {
            appLog(QStringLiteral("[config-transform] restructure failed, returning raw yaml: ") + error +
                   QStringLiteral("\n(no stack)"));
        } catch (...) {
        }
        TransformResult degraded;
        degraded.yaml = document.toByteArray();
        degraded.degraded = true;
        return degraded;
    }
}

QCoro::Task<TransformResult> transformSubscriptionInBackground(QByteArray document, bool dnsRescue,
                                                               std::optional<QStringList> pool)
{
    auto job = [document = std::move(document), dnsRescue, pool = std::move(pool)]() mutable {
        QByteArray rescued = applySystemOnlyDnsRescue(document, dnsRescue);
        TransformResult result = transformSubscriptionSafely(rescued, pool);
        // The job lets go of its copies before its result is delivered, so
        // the caller's release of the document is the last one.
        if (rescued.constData() != document.constData())
            zeroBytes(rescued);
        rescued = QByteArray();
        document = QByteArray();
        return result;
    };
    co_return co_await runInBackground(std::move(job));
}

QByteArray applySystemOnlyDnsRescue(const QByteArray &document, bool enabled)
{
    if (!enabled)
        return document;
    try {
        Json parsed = parsedDocument(document);
        const ZeroJsonOnExit wipe{&parsed};
        if (!parsed.is_object())
            return document;
        const auto dns = parsed.find("dns");
        if (dns == parsed.end() || !dns->is_object())
            return document;
        for (const char *key : {"default-nameserver", "nameserver", "proxy-server-nameserver", "direct-nameserver"})
            (*dns)[key] = Json::array({"system"});
        (*dns)["direct-nameserver-follow-policy"] = false;
        dns->erase("nameserver-policy");
        return written(parsed);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[ConfigTransform] system-only DNS rescue failed, falling back to original yaml: ") +
               QString::fromUtf8(e.what()));
        return document;
    }
}

bool isDnsRescueEnabled()
{
    return preferences().getBool(QString::fromLatin1(kDnsRescuePrefKey)).value_or(false);
}

QStringList loadEntryServerIps()
{
    return preferences().getStringList(QString::fromLatin1(kEntryServerIpsPrefKey)).value_or(QStringList());
}

std::optional<SubscriptionInfo> parseSubscriptionInfo(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto field = [&](const char *key) -> qint64 {
        const auto it = value.find(key);
        if (it == value.end())
            return 0;
        if (!it->is_number())
            fail(std::string("subscription_info.") + key + " is not a number");
        if (it->is_number_integer())
            return it->get<qint64>();
        const double d = it->get<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            fail(std::string("subscription_info.") + key + " is out of range");
        return qint64(std::trunc(d));
    };
    return SubscriptionInfo{field("upload"), field("download"), field("total"), field("expire")};
}

Profile applySubscriptionInfo(const Profile &profile, const Json &value)
{
    const std::optional<SubscriptionInfo> info = parseSubscriptionInfo(value);
    if (!info)
        return profile;
    Profile updated = profile;
    updated.subscriptionInfo = *info;
    return updated;
}

} // namespace bw
