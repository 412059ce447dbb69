#include "core/proxies_reply_reader.h"

#include "core/core_ipc_client.h"
#include "core/decode_json_adaptive.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

namespace {

// The fields of an entry that buildGroups and the group and proxy records
// read; every other field of an entry is passed over unread.
constexpr std::array<std::string_view, 7> kEntryFields{"name", "type", "now", "hidden", "testUrl", "icon", "all"};

std::string_view entryField(std::string_view key)
{
    for (std::string_view field : kEntryFields)
        if (field == key)
            return field;
    return {};
}

// Follows RapidJSON's events through the envelope, the data, its names and
// its entries. Any event it does not expect stops the parse, and the line
// goes the usual way.
class ProxiesLineHandler
{
public:
    bool Null() { return scalar([] { return Json(nullptr); }); }
    bool Bool(bool b) { return scalar([b] { return Json(b); }); }
    // Number kinds as the tree builder keeps them: non-negative integers
    // unsigned, negative ones signed.
    bool Int(int i) { return scalar([i] { return Json(std::int64_t(i)); }); }
    bool Uint(unsigned u) { return scalar([u] { return Json(std::uint64_t(u)); }); }
    bool Int64(std::int64_t i) { return scalar([i] { return Json(i); }); }
    bool Uint64(std::uint64_t u) { return scalar([u] { return Json(u); }); }
    bool Double(double d) { return scalar([d] { return Json(d); }); }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return false; }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        const std::string_view s(text, length);
        if (!m_levels.empty() && m_levels.back() == Level::names && m_skipDepth == 0) {
            m_out.proxies.all.append(QString::fromUtf8(text, qsizetype(length)));
            return true;
        }
        if (!m_levels.empty() && m_levels.back() == Level::envelope && m_envelopeKey == "method" &&
            s != "getProxies")
            return false;
        return scalar([s] { return Json(std::string(s)); });
    }

    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (m_skipDepth > 0)
            return true;
        const std::string_view key(text, length);
        switch (m_levels.back()) {
        case Level::envelope:
            if (key == "data" && m_sawData)
                return false;
            m_envelopeKey.assign(key);
            return true;
        case Level::data:
            m_dataKey = key == "proxies" ? DataKey::proxies : key == "all" ? DataKey::names : DataKey::other;
            return true;
        case Level::entries:
            m_entryName = QString::fromUtf8(text, qsizetype(length));
            return true;
        case Level::entry:
            m_entryField = entryField(key);
            return true;
        default:
            return false;
        }
    }

    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    // The envelope and the data, once the parse has ended well.
    std::optional<ProxiesReplyLine> take()
    {
        if (!m_sawProxies || !m_sawNames)
            return std::nullopt;
        Expected<ActionResult, QString> envelope = actionResultOf(std::move(m_envelope));
        if (!envelope || envelope->method != ActionMethod::getProxies || !envelope->data.is_null())
            return std::nullopt;
        m_out.envelope = std::move(*envelope);
        return std::move(m_out);
    }

private:
    enum class Level { envelope, data, entries, names, entry, entryMembers };
    enum class DataKey { proxies, names, other };

    std::size_t depth() const { return m_levels.size() + std::size_t(m_skipDepth); }

    template <class Make>
    bool scalar(Make make)
    {
        if (m_skipDepth > 0)
            return true;
        if (m_levels.empty())
            return false;
        switch (m_levels.back()) {
        case Level::envelope:
            if (m_envelopeKey == "data")
                return false;
            // A repeated key keeps its first place and takes the last value.
            m_envelope[m_envelopeKey] = make();
            return true;
        case Level::data:
            return m_dataKey == DataKey::other;
        case Level::entries:
            m_out.proxies.proxies.insert(m_entryName, make());
            return true;
        case Level::names:
            return false;
        case Level::entry:
            if (!m_entryField.empty())
                m_entry[std::string(m_entryField)] = make();
            return true;
        case Level::entryMembers:
            m_members.push_back(make());
            return true;
        }
        return false;
    }

    bool open(bool object)
    {
        // The tree builder's limit: past it the usual decode refuses the line.
        if (depth() >= std::size_t(kMaxJsonDepth))
            return false;
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        if (m_levels.empty())
            return object && push(Level::envelope);
        switch (m_levels.back()) {
        case Level::envelope:
            if (m_envelopeKey != "data" || !object)
                return false;
            m_sawData = true;
            return push(Level::data);
        case Level::data:
            if (m_dataKey == DataKey::other) {
                ++m_skipDepth;
                return true;
            }
            if (m_dataKey == DataKey::proxies) {
                if (!object || m_sawProxies)
                    return false;
                m_sawProxies = true;
                return push(Level::entries);
            }
            if (object || m_sawNames)
                return false;
            m_sawNames = true;
            return push(Level::names);
        case Level::entries:
            if (!object)
                return false;
            m_entry = Json::object();
            return push(Level::entry);
        case Level::entry:
            if (m_entryField.empty()) {
                ++m_skipDepth;
                return true;
            }
            if (object || m_entryField != "all")
                return false;
            m_members = Json::array();
            return push(Level::entryMembers);
        case Level::names:
        case Level::entryMembers:
            return false;
        }
        return false;
    }

    bool close()
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        const Level closed = m_levels.back();
        m_levels.pop_back();
        if (closed == Level::entry)
            m_out.proxies.proxies.insert(m_entryName, std::move(m_entry));
        else if (closed == Level::entryMembers)
            m_entry["all"] = std::move(m_members);
        return true;
    }

    bool push(Level level)
    {
        m_levels.push_back(level);
        return true;
    }

    std::vector<Level> m_levels;
    // Levels inside a value passed over unread.
    int m_skipDepth = 0;
    Json m_envelope = Json::object();
    std::string m_envelopeKey;
    bool m_sawData = false;
    DataKey m_dataKey = DataKey::other;
    bool m_sawProxies = false;
    bool m_sawNames = false;
    QString m_entryName;
    std::string_view m_entryField;
    Json m_entry;
    Json m_members;
    ProxiesReplyLine m_out;
};

} // namespace

std::optional<ProxiesReplyLine> readProxiesReplyLine(std::string_view utf8)
{
    if (jsonDecodeMayDisagree(utf8))
        return std::nullopt;
    rapidjson::MemoryStream stream(utf8.data(), utf8.size());
    rapidjson::Reader reader;
    ProxiesLineHandler handler;
    // The flags of the usual decode, so numbers round as they round there.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;
    if (reader.Parse<kFlags>(stream, handler).IsError())
        return std::nullopt;
    return handler.take();
}

Expected<ProxiesData, QString> takeProxiesData(Json reply)
{
    // The usual reply, an object of entries and a list of names, is taken
    // apart in place; anything else is left to the record reader, which
    // judges and words it.
    const auto proxies = reply.is_object() ? reply.find("proxies") : reply.end();
    const auto all = reply.is_object() ? reply.find("all") : reply.end();
    const bool usual = proxies != reply.end() && proxies->is_object() && all != reply.end() && all->is_array() &&
                       std::all_of(all->begin(), all->end(), [](const Json &name) { return name.is_string(); });
    if (!usual) {
        auto data = fromJson<ProxiesData>(reply);
        if (!data)
            return unexpected(data.error().text());
        return std::move(*data);
    }
    ProxiesData data;
    auto &entries = proxies->get_ref<Json::object_t &>();
    data.proxies.reserve(qsizetype(entries.size()));
    for (auto &entry : entries)
        data.proxies.insert(fromStd(entry.first), std::move(entry.second));
    data.all.reserve(qsizetype(all->size()));
    for (const Json &name : *all)
        data.all.append(fromStd(name.get_ref<const std::string &>()));
    return data;
}

} // namespace bw
