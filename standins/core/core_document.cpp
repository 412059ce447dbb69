/*
 * Turns a YAML configuration, plain or from a sealed pack, into a Json tree and answers questions
 * about the one tree now applied. The static readers all end in parseYaml and store nothing; the
 * caller hands their result to apply, which swaps the tree and forgets selections and provider
 * state. Group selections and provider updates live beside the tree in hashes keyed by name, so
 * the tree itself is never edited. Both forms of the proxies reply are built from replyEntries,
 * which fixes their order and settles duplicate names.
 */
#include "core_document.h"

#include "platform/gzip.h"
#include "platform/yaml.h"
#include "storage/vault/sealed_blob.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QByteArrayView>

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bw::standin {

namespace {

// A name or member written as 007 or 123 is the text "007" or "123" to a core
// that reads it as text.
QString scalarText(const Json &value)
{
    // Where yaml::textOf finds no text the result is an empty QString, so callers cannot tell such
    // a value from an empty text. selectedOf and changeProxy therefore ask textOf first where the
    // difference matters.
    const std::optional<std::string> text = yaml::textOf(value);
    return text ? fromStd(*text) : QString();
}

QString text(const Json &value, const char *key)
{
    if (!value.is_object())
        return {};
    // A missing key and a value without text both come back empty. Callers use this as "not
    // given": an empty group name skips the group, and an empty provider path becomes null.
    const auto it = value.find(key);
    return it == value.end() ? QString() : scalarText(*it);
}

// toStd(text(value, key)) without the trip through UTF-16 where it gives
// the bytes back unchanged: UTF-8 (every text YAML gives is) that does not
// open with a byte order mark, which the trip drops.
std::string textBytes(const Json &value, const char *key)
{
    if (!value.is_object())
        return {};
    const auto it = value.find(key);
    if (it == value.end())
        return {};
    std::optional<std::string> bytes = yaml::textOf(*it);
    if (!bytes)
        return {};
    const QByteArrayView view(bytes->data(), qsizetype(bytes->size()));
    // The slow way is taken on purpose for these two cases, so that the result stays byte for byte
    // what text() would give. A name compared through either helper is then the same name.
    if (!view.isValidUtf8() || view.startsWith("\xEF\xBB\xBF"))
        return toStd(fromStd(*bytes));
    return std::move(*bytes);
}

// A group's member as the reply names it: its text where it has one, any
// other value as the document holds it.
Json memberOf(const Json &member)
{
    if (std::optional<std::string> text = yaml::textOf(member))
        return Json(std::move(*text));
    return member;
}

// A value as the document wrote it, for what the core notes of a document: a
// number kept as its text is that text, without the reader's mark before it.
Json writtenValue(const Json &value)
{
    // The result of textOf is used unchecked, which relies on it giving a text for every string
    // value.
    if (value.is_string())
        return Json(*yaml::textOf(value));
    if (!value.is_structured())
        return value;
    // The copy keeps the keys and their order, and the loop then replaces just the values, going
    // down through nested maps and lists. Keys are left as they are.
    Json out = value;
    for (Json &item : out)
        item = writtenValue(item);
    return out;
}

} // namespace

// The top level must be a map because the rest of the class looks settings up by key. A syntax
// error is reported with the prefix "yaml: ", while a text that parses to a list or a single value
// gets the second message.
Expected<Json, QString> CoreDocument::parseYaml(const QByteArray &yaml)
{
    auto parsed = yaml::parse(yaml);
    if (!parsed)
        return unexpected(QStringLiteral("yaml: ") + parsed.error().message);
    if (!parsed->is_object())
        return unexpected(QStringLiteral("configuration is not a map"));
    return std::move(*parsed);
}

Expected<Json, QString> CoreDocument::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("open ") + path + QStringLiteral(": ") + file.errorString());
    return parseYaml(file.readAll());
}

// Undoes the pack in a fixed order: decode the key, decrypt the file, unpack the gzip data, parse
// the YAML. Each step needs the output of the one before, and the first failure ends the call with
// a prefix that tells which step it was.
Expected<Json, QString> CoreDocument::readPack(const QString &path, const QString &base64Key)
{
    const QByteArray key = QByteArray::fromBase64(base64Key.toLatin1());
    // Checked before the file is touched, so a wrong key length is reported even when the path
    // does not exist either.
    if (key.size() != 32)
        return unexpected(QStringLiteral("pack key is not 32 bytes"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("open pack: ") + file.errorString());
    auto compressed = decryptConfigBlob(file.readAll(), key);
    if (!compressed)
        return unexpected(QStringLiteral("pack: ") + compressed.error());
    auto yamlText = gzipDecompress(*compressed, qsizetype(16) << 20);
    if (!yamlText)
        return unexpected(QStringLiteral("pack gzip: ") + yamlText.error());
    return parseYaml(*yamlText);
}

bool CoreDocument::isSafePackName(const QString &name)
{
    // An optional leading dot, one letter or digit, then at most 127 more characters, so 129 at
    // the longest. Neither slash nor backslash is in the set. \z is used because $ would also
    // match before a final line break.
    static const QRegularExpression pattern(QStringLiteral("\\A\\.?[A-Za-z0-9][A-Za-z0-9._-]{0,127}\\z"));
    // The pattern alone would accept "a..b", since dots are allowed after the first letter, so two
    // dots in a row are refused separately. ".pack-1.bin" passes; "a..b" and "-x" do not.
    return pattern.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

Json CoreDocument::summary(const Json &document)
{
    // All three lists are there from the start, so a reader finds them, empty, even when the
    // document is not a map or lacks a section.
    Json out{{"proxies", Json::array()}, {"proxy-groups", Json::array()}, {"proxy-providers", Json::array()}};
    if (!document.is_object())
        return out;
    // Returns a copy of the list, or an empty one when the key is absent or holds something else.
    // The loops below can then run without checks, at the cost of copying the section.
    const auto list = [&document](const char *key) {
        const auto it = document.find(key);
        return it != document.end() && it->is_array() ? *it : Json::array();
    };
    for (const Json &proxy : list("proxies")) {
        if (!proxy.is_object())
            continue;
        Json kept = Json::object();
        // Works by naming what is kept: any other member of a proxy, such as a password, stays out
        // unless its key is added here. Keys the proxy lacks are left out and not set to null.
        for (const char *key : {"name", "type", "server", "port", "dialer-proxy"})
            if (const auto it = proxy.find(key); it != proxy.end())
                kept[key] = writtenValue(*it);
        out["proxies"].push_back(std::move(kept));
    }
    for (const Json &group : list("proxy-groups")) {
        if (!group.is_object())
            continue;
        Json kept = Json::object();
        for (const char *key : {"name", "type", "proxies"})
            if (const auto it = group.find(key); it != group.end())
                kept[key] = writtenValue(*it);
        out["proxy-groups"].push_back(std::move(kept));
    }
    // Just the provider names, which are the keys of the map, are listed; their settings are not
    // passed on.
    if (const auto providers = document.find("proxy-providers"); providers != document.end() && providers->is_object())
        for (auto it = providers->begin(); it != providers->end(); ++it)
            out["proxy-providers"].push_back(it.key());
    return out;
}

// Selections and provider state refer to names in the old document, so they are dropped with it. A
// selection to be kept has to be applied again through select() after this call, because
// changeProxy checks it against the new groups.
Json CoreDocument::apply(Json document)
{
    Json previous = std::exchange(m_document, std::move(document));
    m_selected.clear();
    m_providers.clear();
    // The time externalProviders reports for each provider that has not been updated or
    // side-loaded since.
    m_appliedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return previous;
}

int CoreDocument::mixedPort() const
{
    const auto it = m_document.is_object() ? m_document.find("mixed-port") : m_document.end();
    // The map test is repeated because find is used on a map alone; for anything else the iterator
    // is just a placeholder. A port that is held as text or as a fraction is treated like a
    // missing one and gives 7890.
    if (m_document.is_object() && it != m_document.end() && it->is_number_integer())
        return it->get<int>();
    return 7890;
}

Json CoreDocument::scalarSettings() const
{
    Json settings = Json::object();
    if (!m_document.is_object())
        return settings;
    // Nulls, lists and maps are passed over, so nested settings do not show up here. Texts go
    // through writtenValue, which takes off the reader's mark on numbers kept as text.
    for (auto it = m_document.begin(); it != m_document.end(); ++it)
        if (it.key() != "secret" && (it->is_string() || it->is_number() || it->is_boolean()))
            settings[it.key()] = writtenValue(*it);
    return settings;
}

void CoreDocument::select(const QHash<QString, QString> &selection)
{
    // The reason changeProxy returns is dropped, which is how unknown names get skipped. Each pair
    // changes its own group alone, so the unordered walk of the hash does not affect the result.
    for (auto it = selection.begin(); it != selection.end(); ++it)
        changeProxy(it.key(), it.value());
}

QString CoreDocument::selectedOf(const Json &group) const
{
    const QString name = text(group, "name");
    // A stored choice needs no new check: changeProxy stored it after finding it in the group, and
    // the document cannot change without apply clearing the choices.
    if (m_selected.contains(name))
        return m_selected.value(name);
    // With no choice made, the first member counts as selected. For members [A, B] that is A; a
    // missing or empty list, or a first member without text, gives DIRECT.
    const auto members = group.find("proxies");
    if (members != group.end() && members->is_array() && !members->empty() && yaml::textOf(members->front()))
        return scalarText(members->front());
    return QStringLiteral("DIRECT");
}

QString CoreDocument::changeProxy(const QString &groupName, const QString &proxyName)
{
    const auto groups = m_document.is_object() ? m_document.find("proxy-groups") : m_document.end();
    if (!m_document.is_object() || groups == m_document.end() || !groups->is_array())
        return QStringLiteral("no proxy groups");
    for (const Json &group : *groups) {
        // The first group of this name decides, even if a later group of the same name holds the
        // proxy. replyEntries also keeps the first, so the reply and the selection speak of the
        // same group.
        if (text(group, "name") != groupName)
            continue;
        const auto members = group.find("proxies");
        if (members != group.end() && members->is_array())
            for (const Json &member : *members)
                if (yaml::textOf(member) && scalarText(member) == proxyName) {
                    m_selected.insert(groupName, proxyName);
                    return {};
                }
        return QStringLiteral("proxy ") + proxyName + QStringLiteral(" is not in group ") + groupName;
    }
    return QStringLiteral("group ") + groupName + QStringLiteral(" not found");
}

// Collects the reply in its final order: DIRECT, REJECT, the proxies, then the groups, each in
// document order. Members and test URLs are pointers into m_document, so the entries must be used
// up before the next apply; both callers do so within one call.
std::vector<CoreDocument::ReplyEntry> CoreDocument::replyEntries() const
{
    // The object's own lookup walks every key, so names are checked in a set
    // of their own: the reply of a 50,000-proxy document is made in linear
    // time, as the real core makes it.
    std::vector<ReplyEntry> entries;
    std::unordered_set<std::string> seen;
    const auto sizeOf = [this](const char *key) {
        const auto it = m_document.is_object() ? m_document.find(key) : m_document.end();
        return m_document.is_object() && it != m_document.end() && it->is_array() ? it->size() : std::size_t(0);
    };
    // The 2 stands for DIRECT and REJECT. With 3 proxies and 2 groups room is made for 7 entries;
    // skipped or repeated names just leave some of it unused.
    const std::size_t expected = 2 + sizeOf("proxies") + sizeOf("proxy-groups");
    entries.reserve(expected);
    seen.reserve(expected);
    auto add = [&](std::string name, ReplyEntry entry) {
        entry.key = std::move(name);
        // The first entry of a name wins. A proxy called DIRECT is dropped in favour of the
        // built-in one, and a group that shares its name with a proxy is dropped too. The key is
        // put into the set before the entry is moved away.
        if (seen.insert(entry.key).second)
            entries.push_back(std::move(entry));
    };
    add("DIRECT", ReplyEntry{{}, "Direct"});
    add("REJECT", ReplyEntry{{}, "Reject"});
    if (!m_document.is_object())
        return entries;
    const auto list = m_document.find("proxies");
    if (list != m_document.end() && list->is_array())
        for (const Json &proxy : *list) {
            std::string name = textBytes(proxy, "name");
            if (name.empty())
                continue;
            // The type's first letter in upper case ("ss" is "Ss"), as the
            // core reports it.
            std::string type = textBytes(proxy, "type");
            if (!type.empty() && type[0] >= 'a' && type[0] <= 'z') {
                type[0] = char(type[0] - 'a' + 'A');
            } else if (!type.empty() && static_cast<unsigned char>(type[0]) >= 0x80) {
                // A letter outside ASCII takes several bytes in UTF-8, so it cannot be changed in
                // place as above and goes through UTF-16.
                QString wide = fromStd(type);
                wide[0] = wide[0].toUpper();
                type = toStd(wide);
            }
            add(std::move(name), ReplyEntry{{}, std::move(type)});
        }
    const auto groups = m_document.find("proxy-groups");
    if (groups != m_document.end() && groups->is_array())
        for (const Json &group : *groups) {
            const QString name = text(group, "name");
            if (name.isEmpty())
                continue;
            static const QHash<QString, QString> typeNames{
                {QStringLiteral("select"), QStringLiteral("Selector")},
                {QStringLiteral("url-test"), QStringLiteral("URLTest")},
                {QStringLiteral("fallback"), QStringLiteral("Fallback")},
                {QStringLiteral("load-balance"), QStringLiteral("LoadBalance")},
                {QStringLiteral("relay"), QStringLiteral("Relay")}};
            ReplyEntry entry;
            // The lookup is exact, and a missing or unknown group type is reported as "Selector".
            entry.type = toStd(typeNames.value(text(group, "type"), QStringLiteral("Selector")));
            entry.group = true;
            const auto members = group.find("proxies");
            // A null pointer stands for a missing or malformed list, which both writers turn into
            // an empty "all".
            entry.members = members != group.end() && members->is_array() ? &*members : nullptr;
            entry.now = toStd(selectedOf(group));
            // The core reports every group's visibility; one the document
            // does not hide is shown.
            const auto hidden = group.find("hidden");
            entry.hidden = hidden != group.end() && hidden->is_boolean() && hidden->get<bool>();
            const auto url = group.find("url");
            entry.testUrl = url != group.end() ? &*url : nullptr;
            entry.icon = toStd(text(group, "icon"));
            add(toStd(name), std::move(entry));
        }
    return entries;
}

Json CoreDocument::proxiesData() const
{
    Json proxies = Json::object();
    Json all = Json::array();
    // Takes the vector beneath the ordered map, so entries can be appended without a search for
    // the key each time. That is allowed because replyEntries has already made the names unique.
    Json::object_t::Container &map = proxies.get_ref<Json::object_t &>();
    std::vector<ReplyEntry> entries = replyEntries();
    // Room for every entry: a vector that grew would copy each entry whole.
    map.reserve(entries.size());
    // Entries are not const here so that their texts can be moved into the tree. The key is needed
    // three times, as "name", in "all" and as the map key, so it is moved in the last use alone.
    for (ReplyEntry &e : entries) {
        Json entry = Json::object();
        entry["name"] = e.key;
        entry["type"] = std::move(e.type);
        if (!e.group) {
            entry["udp"] = true;
        } else {
            Json members = Json::array();
            if (e.members)
                for (const Json &member : *e.members)
                    members.push_back(memberOf(member));
            entry["all"] = std::move(members);
            entry["now"] = std::move(e.now);
            entry["hidden"] = e.hidden;
            if (e.testUrl)
                entry["testUrl"] = *e.testUrl;
            entry["icon"] = std::move(e.icon);
        }
        entry["history"] = Json::array();
        all.push_back(e.key);
        map.emplace_back(std::move(e.key), std::move(entry));
    }
    Json reply = Json::object();
    reply["proxies"] = std::move(proxies);
    reply["all"] = std::move(all);
    return reply;
}

namespace {

// A text as Json::dump writes it (UTF-8 kept as it is). A text that is not
// UTF-8 goes through dump itself, which refuses it the same way.
void appendJsonText(std::string &out, const std::string &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    bool plain = true;
    // Most names hold nothing to escape, so one scan lets them be appended in a single piece.
    // Bytes from 0x80 up leave this path because they need the UTF-8 check first.
    for (unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
            plain = false;
            break;
        }
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // Done before the opening quote is written. Json::dump throws on such bytes by default, so
    // nothing of this text has reached the output by then.
    if (!QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8()) {
        out += Json(text).dump();
        return;
    }
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void appendJsonValue(std::string &out, const Json &value)
{
    if (value.is_string())
        appendJsonText(out, value.get_ref<const std::string &>());
    else
        out += value.dump();
}

// memberOf(member) written out; a plain text, nearly every member, is not
// copied on the way.
void appendMember(std::string &out, const Json &member)
{
    // A kept text must not be copied straight out, since it still carries the reader's mark;
    // memberOf replaces it with its plain text first.
    if (member.is_string() && !yaml::isKeptText(member))
        appendJsonText(out, member.get_ref<const std::string &>());
    else
        appendJsonValue(out, memberOf(member));
}

} // namespace

// Writes the members by hand in the order proxiesData sets them: name, type, then udp or all, now,
// hidden, testUrl and icon, and history last. A member added, removed or moved in one of the two
// methods needs the same change in the other.
std::string CoreDocument::proxiesDataText() const
{
    const std::vector<ReplyEntry> entries = replyEntries();
    std::string out;
    std::size_t guess = 64;
    for (const ReplyEntry &e : entries)
        guess += 2 * e.key.size() + 80 + (e.members ? e.members->size() * 24 : 0);
    out.reserve(guess);
    out += "{\"proxies\":{";
    bool first = true;
    for (const ReplyEntry &e : entries) {
        if (!first)
            out += ',';
        first = false;
        appendJsonText(out, e.key);
        out += ":{\"name\":";
        appendJsonText(out, e.key);
        out += ",\"type\":";
        appendJsonText(out, e.type);
        if (!e.group) {
            out += ",\"udp\":true";
        } else {
            out += ",\"all\":[";
            if (e.members)
                for (std::size_t i = 0; i < e.members->size(); ++i) {
                    if (i > 0)
                        out += ',';
                    appendMember(out, (*e.members)[i]);
                }
            out += "],\"now\":";
            appendJsonText(out, e.now);
            out += e.hidden ? ",\"hidden\":true" : ",\"hidden\":false";
            if (e.testUrl) {
                out += ",\"testUrl\":";
                appendJsonValue(out, *e.testUrl);
            }
            out += ",\"icon\":";
            appendJsonText(out, e.icon);
        }
        out += ",\"history\":[]}";
    }
    out += "},\"all\":[";
    first = true;
    for (const ReplyEntry &e : entries) {
        if (!first)
            out += ',';
        first = false;
        appendJsonText(out, e.key);
    }
    out += "]}";
    return out;
}

Json CoreDocument::externalProviders() const
{
    Json list = Json::array();
    if (!m_document.is_object())
        return list;
    auto addKind = [&](const char *key, const char *type) {
        const auto providers = m_document.find(key);
        if (providers == m_document.end() || !providers->is_object())
            return;
        for (auto it = providers->begin(); it != providers->end(); ++it) {
            const QString name = fromStd(it.key());
            // value() gives a default state for a provider not touched since apply: count 0 and an
            // empty time, which is replaced below by the time of applying. It adds nothing to the
            // hash.
            const ProviderState state = m_providers.value(name);
            Json entry = Json::object();
            entry["name"] = it.key();
            entry["type"] = type;
            const QString path = text(it.value(), "path");
            entry["path"] = path.isEmpty() ? Json(nullptr) : Json(toStd(path));
            entry["count"] = state.count;
            const QString vehicle = text(it.value(), "type");
            // Just the exact type "file" is reported as "File"; every other type, and a missing
            // one, is "HTTP".
            entry["vehicle-type"] = vehicle == QStringLiteral("file") ? "File" : "HTTP";
            entry["update-at"] = toStd(state.updatedAt.isEmpty() ? m_appliedAt : state.updatedAt);
            list.push_back(std::move(entry));
        }
    };
    addKind("proxy-providers", "Proxy");
    addKind("rule-providers", "Rule");
    return list;
}

bool CoreDocument::hasProvider(const QString &name) const
{
    // Goes through the reported list, so a provider exists here exactly when externalProviders
    // names it. The whole list is built for each question.
    for (const Json &provider : externalProviders())
        if (text(provider, "name") == name)
            return true;
    return false;
}

QString CoreDocument::updateProvider(const QString &name)
{
    if (!hasProvider(name))
        return QStringLiteral("provider ") + name + QStringLiteral(" not found");
    // Never the same text twice, so a caller sees the renewal even within a
    // millisecond of the last one.
    QDateTime at = QDateTime::currentDateTimeUtc();
    const QString last = m_providers.value(name).updatedAt;
    if (!last.isEmpty()) {
        const QDateTime previous = QDateTime::fromString(last, Qt::ISODateWithMs);
        // If the last time was 12:00:00.500 and the clock still reads .500, or has been set back,
        // the new time is .501. Times for one provider therefore keep rising.
        if (previous.isValid() && at <= previous)
            at = previous.addMSecs(1);
    }
    m_providers[name].updatedAt = at.toString(Qt::ISODateWithMs);
    return {};
}

QString CoreDocument::sideLoadProvider(const QString &name, const QString &data)
{
    if (!hasProvider(name))
        return QStringLiteral("provider ") + name + QStringLiteral(" not found");
    qint64 count = 0;
    auto parsed = yaml::parse(data.toUtf8());
    const Json *list = nullptr;
    if (parsed && parsed->is_object()) {
        // Both keys are looked at and the later one wins: with a "proxies" and a "payload" list,
        // the payload items are counted.
        for (const char *key : {"proxies", "payload"}) {
            const auto it = parsed->find(key);
            if (it != parsed->end() && it->is_array())
                list = &*it;
        }
    }
    if (list != nullptr) {
        count = qint64(list->size());
    } else {
        // Reached when the data does not parse, is not a map or has neither list. The lines "a",
        // "# b", an empty one and "c" count as 2.
        for (const QString &line : data.split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (!t.isEmpty() && !t.startsWith(QLatin1Char('#')))
                ++count;
        }
    }
    ProviderState &state = m_providers[name];
    state.data = data;
    state.count = count;
    // Its result can be ignored because the name was checked above. The call comes last and may
    // look the entry up again, so the reference is not used after it.
    updateProvider(name);
    return {};
}

} // namespace bw::standin
