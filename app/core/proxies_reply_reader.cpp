#include "core/proxies_reply_reader.h"

#include "core/core_ipc_client.h"
#include "core/decode_json_adaptive.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

namespace {

// One scalar event of the parse.
struct Scalar
{
    enum class Kind { null, boolean, integer, unsignedInteger, real, text };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
    std::string_view text;

    // As the tree builder keeps it: non-negative integers unsigned, negative
    // ones signed.
    Json json() const
    {
        switch (kind) {
        case Kind::null:
            return Json(nullptr);
        case Kind::boolean:
            return Json(boolean);
        case Kind::integer:
            return Json(integer);
        case Kind::unsignedInteger:
            return Json(unsignedInteger);
        case Kind::real:
            return Json(real);
        case Kind::text:
            return Json(std::string(text));
        }
        return Json(nullptr);
    }
};

// The reply names every proxy five or six times (its key, its name, the
// groups it is in, the list of all names), and a few texts (the types, the
// test URL) thousands of times: each text is converted once and then shared.
// Lists of names mostly follow the order the entries came in (a region's
// group takes every few of them), so a list's next name is first looked for
// among the few texts pooled after its last one: at tens of thousands of
// names a hash lookup misses the cache every time, where that search reads
// the pool in order. It compares the texts' hashes, kept beside the texts in
// a list of their own, before any bytes: comparing the bytes of every guess
// had cost more than the hash lookups it saved.
//
// The parse keeps only where each text stands in the pool; the texts are
// made once it has ended, one after another. A shared text's every copy
// counts itself in the text's header, and made in the course of the parse the
// headers lay scattered among the records' other allocations: at tens of
// thousands of names those counts, each a miss of the cache, cost more than
// the rest of the pool. Made together, the records take their copies from
// headers that lie in order.
class TextPool
{
public:
    // Where no text stands: a field left out, or given as null.
    static constexpr std::int32_t kNone = -2;
    // The empty text, which is not pooled.
    static constexpr std::int32_t kEmpty = -1;

    qsizetype size() const { return qsizetype(m_spans.size()); }

    // Where the text stands in the pool, pooling it if new.
    std::int32_t at(std::string_view utf8)
    {
        if (utf8.empty())
            return kEmpty;
        return indexOf(utf8, hashOf(utf8));
    }

    // The same, looked for first among the few pooled right after the text
    // at cursor; cursor moves to the text given.
    std::int32_t next(std::int32_t &cursor, std::string_view utf8)
    {
        if (utf8.empty())
            return kEmpty;
        const qsizetype first = std::max<qsizetype>(qsizetype(cursor) + 1, 0);
        const qsizetype pooled = size();
        // Mostly the very next one.
        if (first < pooled && matches(first, utf8))
            return cursor = std::int32_t(first);
        const std::uint32_t hash = hashOf(utf8);
        const qsizetype end = std::min<qsizetype>(pooled, first + 1 + kLookAhead);
        for (qsizetype guess = first + 1; guess < end; ++guess) {
            if (m_hashes[std::size_t(guess)] == hash && matches(guess, utf8))
                return cursor = std::int32_t(guess);
        }
        return cursor = indexOf(utf8, hash);
    }

    // Where the last text given stands, for a guess of the same text.
    static std::int32_t before(std::int32_t index) { return index - 1; }

    // Every text pooled, in the pool's order.
    std::vector<QString> texts() const
    {
        std::vector<QString> made;
        made.reserve(m_spans.size());
        for (const Span &span : m_spans)
            made.push_back(QString::fromUtf8(m_bytes.data() + span.offset, qsizetype(span.length)));
        return made;
    }

private:
    static constexpr qsizetype kLookAhead = 32;

    struct Span
    {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    struct Slot
    {
        std::uint32_t hash = 0;
        std::int32_t text = -1;
    };

    static std::uint32_t hashOf(std::string_view utf8) { return std::uint32_t(std::hash<std::string_view>{}(utf8)); }

    bool matches(qsizetype index, std::string_view utf8) const
    {
        const Span &span = m_spans[std::size_t(index)];
        return span.length == utf8.size() && std::memcmp(m_bytes.data() + span.offset, utf8.data(), utf8.size()) == 0;
    }

    std::int32_t indexOf(std::string_view utf8, std::uint32_t hash)
    {
        if ((m_spans.size() + 1) * 2 > m_slots.size())
            grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.text < 0) {
                slot.hash = hash;
                slot.text = std::int32_t(m_spans.size());
                m_spans.push_back(Span{m_bytes.size(), utf8.size()});
                m_hashes.push_back(hash);
                m_bytes.append(utf8);
                return slot.text;
            }
            if (slot.hash == hash && matches(slot.text, utf8))
                return slot.text;
        }
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(1024, old.size() * 2), Slot{});
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.text < 0)
                continue;
            std::size_t i = slot.hash & mask;
            while (m_slots[i].text >= 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Span> m_spans;
    std::vector<std::uint32_t> m_hashes;
    std::string m_bytes;
};

// A record as the parse fills it: its texts by where they stand in the pool,
// a group's members as a run of the reader's one list of member texts.
struct PendingRecord
{
    std::int32_t name = TextPool::kEmpty;
    std::int32_t type = TextPool::kEmpty;
    std::int32_t now = TextPool::kNone;
    std::optional<bool> hidden;
    std::int32_t testUrl = TextPool::kNone;
    std::int32_t icon = TextPool::kNone;
    bool hasMembers = false;
    std::uint32_t membersFrom = 0;
    std::uint32_t membersTo = 0;
    QList<ProxyDelay> history;
};

// Follows RapidJSON's events through the envelope, the data, its names and
// its entries, filling a record for each entry. Any event it does not expect
// (a value of a kind the records do not hold among them) stops the parse,
// and the line goes the usual way, which judges and words it.
class ProxiesLineHandler
{
public:
    bool Null() { return scalar(Scalar{}); }
    bool Bool(bool b) { return scalar(Scalar{Scalar::Kind::boolean, b}); }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Uint64(u); }
    bool Int64(std::int64_t i)
    {
        if (i >= 0)
            return Uint64(std::uint64_t(i));
        Scalar v{Scalar::Kind::integer};
        v.integer = i;
        return scalar(v);
    }
    bool Uint64(std::uint64_t u)
    {
        Scalar v{Scalar::Kind::unsignedInteger};
        v.unsignedInteger = u;
        return scalar(v);
    }
    bool Double(double d)
    {
        Scalar v{Scalar::Kind::real};
        v.real = d;
        return scalar(v);
    }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        return jsonNumberEvent(*this, std::string_view(text, length));
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        Scalar v{Scalar::Kind::text};
        v.text = std::string_view(text, length);
        return scalar(v);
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
            m_entryKey = m_texts.at(key);
            return true;
        case Level::entry:
            m_field = fieldOf(key);
            return true;
        case Level::delay:
            m_delayField = key == "time" ? DelayField::time : key == "delay" ? DelayField::delay : DelayField::other;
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
        ProxiesReplyLine out;
        out.envelope = std::move(*envelope);
        const std::vector<QString> texts = m_texts.texts();
        const auto textAt = [&texts](std::int32_t at) { return at >= 0 ? texts[std::size_t(at)] : QString(); };
        const auto optionalAt = [&textAt](std::int32_t at) {
            return at == TextPool::kNone ? std::optional<QString>() : std::optional<QString>(textAt(at));
        };
        QList<std::pair<QString, ProxyRecord>> records;
        records.reserve(qsizetype(m_entries.size()));
        for (auto &[key, pending] : m_entries) {
            ProxyRecord record;
            record.name = textAt(pending.name);
            record.type = textAt(pending.type);
            record.now = optionalAt(pending.now);
            record.hidden = pending.hidden;
            record.testUrl = optionalAt(pending.testUrl);
            record.icon = optionalAt(pending.icon);
            if (pending.hasMembers) {
                QList<QString> &members = record.all.emplace();
                members.reserve(qsizetype(pending.membersTo - pending.membersFrom));
                for (std::uint32_t i = pending.membersFrom; i < pending.membersTo; ++i)
                    members.append(textAt(m_members[i]));
            }
            record.history = std::move(pending.history);
            records.emplaceBack(textAt(key), std::move(record));
        }
        out.proxies.proxies = ProxyEntries::fromRecords(OrderedMap<QString, ProxyRecord>::fromDistinct(std::move(records)));
        out.proxies.all.reserve(qsizetype(m_names.size()));
        for (std::int32_t name : m_names)
            out.proxies.all.append(textAt(name));
        return out;
    }

private:
    enum class Level { envelope, data, entries, names, entry, members, history, delay };
    enum class DataKey { proxies, names, other };
    enum class Field { other, name, type, now, hidden, testUrl, icon, all, history };
    enum class DelayField { other, time, delay };

    static Field fieldOf(std::string_view key)
    {
        static constexpr std::array<std::pair<std::string_view, Field>, 8> kFields{{{"name", Field::name},
                                                                                    {"type", Field::type},
                                                                                    {"now", Field::now},
                                                                                    {"hidden", Field::hidden},
                                                                                    {"testUrl", Field::testUrl},
                                                                                    {"icon", Field::icon},
                                                                                    {"all", Field::all},
                                                                                    {"history", Field::history}}};
        for (const auto &[name, field] : kFields)
            if (name == key)
                return field;
        return Field::other;
    }

    std::size_t depth() const { return m_levels.size() + std::size_t(m_skipDepth); }

    // A text field of a record: a text, or null for none.
    bool optionalText(const Scalar &v, std::int32_t &field)
    {
        if (v.kind == Scalar::Kind::text)
            field = m_texts.at(v.text);
        else if (v.kind == Scalar::Kind::null)
            field = TextPool::kNone;
        else
            return false;
        return true;
    }

    bool entryScalar(const Scalar &v)
    {
        switch (m_field) {
        case Field::other:
            return true;
        case Field::name:
        case Field::type:
            // A record needs both, as texts.
            if (v.kind != Scalar::Kind::text)
                return false;
            if (m_field == Field::name) {
                // An entry's name is mostly its key.
                std::int32_t at = TextPool::before(m_entryKey);
                m_entry.name = m_texts.next(at, v.text);
                m_hasName = true;
            } else {
                m_entry.type = m_texts.at(v.text);
                m_hasType = true;
            }
            return true;
        case Field::now:
            return optionalText(v, m_entry.now);
        case Field::testUrl:
            return optionalText(v, m_entry.testUrl);
        case Field::icon:
            return optionalText(v, m_entry.icon);
        case Field::hidden:
            if (v.kind == Scalar::Kind::boolean)
                m_entry.hidden = v.boolean;
            else if (v.kind == Scalar::Kind::null)
                m_entry.hidden.reset();
            else
                return false;
            return true;
        case Field::all:
            if (v.kind != Scalar::Kind::null)
                return false;
            m_entry.hasMembers = false;
            return true;
        case Field::history:
            if (v.kind != Scalar::Kind::null)
                return false;
            m_entry.history.clear();
            return true;
        }
        return false;
    }

    // A delay as the record reader takes a number: integers as they are,
    // decimals without their fraction, null for none.
    bool delayScalar(const Scalar &v)
    {
        switch (m_delayField) {
        case DelayField::other:
            return true;
        case DelayField::time:
            if (v.kind == Scalar::Kind::text)
                m_delay.time = QString::fromUtf8(v.text.data(), qsizetype(v.text.size()));
            else if (v.kind == Scalar::Kind::null)
                m_delay.time.clear();
            else
                return false;
            return true;
        case DelayField::delay:
            switch (v.kind) {
            case Scalar::Kind::null:
                m_delay.delay = 0;
                return true;
            case Scalar::Kind::integer:
                m_delay.delay = qint64(v.integer);
                return true;
            case Scalar::Kind::unsignedInteger:
                m_delay.delay = qint64(v.unsignedInteger);
                return true;
            case Scalar::Kind::real:
                if (!std::isfinite(v.real) || std::abs(v.real) >= 9.2e18)
                    return false;
                m_delay.delay = qint64(v.real);
                return true;
            default:
                return false;
            }
        }
        return false;
    }

    bool scalar(const Scalar &v)
    {
        if (m_skipDepth > 0)
            return true;
        if (m_levels.empty())
            return false;
        switch (m_levels.back()) {
        case Level::envelope:
            if (m_envelopeKey == "data")
                return false;
            if (m_envelopeKey == "method" && (v.kind != Scalar::Kind::text || v.text != "getProxies"))
                return false;
            // A repeated key keeps its first place and takes the last value.
            m_envelope[m_envelopeKey] = v.json();
            return true;
        case Level::data:
            return m_dataKey == DataKey::other;
        case Level::entry:
            return entryScalar(v);
        case Level::members:
        case Level::names:
            if (v.kind != Scalar::Kind::text)
                return false;
            if (m_levels.back() == Level::names)
                m_names.push_back(m_texts.next(m_namesAt, v.text));
            else
                m_members.push_back(m_texts.next(m_membersAt, v.text));
            return true;
        case Level::delay:
            return delayScalar(v);
        case Level::entries:
        case Level::history:
            return false;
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
            if (m_dataKey == DataKey::other)
                return skip();
            if (m_dataKey == DataKey::proxies) {
                if (!object || m_sawProxies)
                    return false;
                m_sawProxies = true;
                return push(Level::entries);
            }
            if (object || m_sawNames)
                return false;
            m_sawNames = true;
            // The list names every entry.
            m_names.reserve(m_entries.size());
            return push(Level::names);
        case Level::entries:
            if (!object)
                return false;
            m_entry = PendingRecord{};
            m_hasName = m_hasType = false;
            return push(Level::entry);
        case Level::entry:
            if (m_field == Field::other)
                return skip();
            if (object)
                return false;
            if (m_field == Field::all) {
                m_entry.hasMembers = true;
                m_entry.membersFrom = m_entry.membersTo = std::uint32_t(m_members.size());
                m_membersAt = -1;
                return push(Level::members);
            }
            if (m_field == Field::history) {
                m_entry.history.clear();
                return push(Level::history);
            }
            return false;
        case Level::history:
            if (!object)
                return false;
            m_delay = ProxyDelay{};
            return push(Level::delay);
        case Level::delay:
            return m_delayField == DelayField::other && skip();
        case Level::names:
        case Level::members:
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
        if (closed == Level::entry) {
            if (!m_hasName || !m_hasType)
                return false;
            keepEntry();
        } else if (closed == Level::members) {
            m_entry.membersTo = std::uint32_t(m_members.size());
        } else if (closed == Level::delay) {
            m_entry.history.append(std::move(m_delay));
        }
        return true;
    }

    // A key given twice keeps its first place and takes the last value, as
    // in the usual decode. The pool tells a key met before by where its text
    // stands, so the records' own index is built once, at its full size, at
    // the end: filling it entry by entry, it had grown and rehashed every key
    // again and again, each lookup a miss of the cache at tens of thousands.
    void keepEntry()
    {
        std::int32_t *kept = &m_entryOfEmptyKey;
        if (m_entryKey >= 0) {
            if (std::size_t(m_entryKey) >= m_entryOfText.size())
                m_entryOfText.resize(std::size_t(m_texts.size()), -1);
            kept = &m_entryOfText[std::size_t(m_entryKey)];
        }
        if (*kept >= 0) {
            m_entries[std::size_t(*kept)].second = std::move(m_entry);
            return;
        }
        *kept = std::int32_t(m_entries.size());
        m_entries.emplace_back(m_entryKey, std::move(m_entry));
    }

    bool push(Level level)
    {
        m_levels.push_back(level);
        return true;
    }

    bool skip()
    {
        ++m_skipDepth;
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
    TextPool m_texts;
    // Where the entry's key, and the last name of a list, stand in the pool.
    std::int32_t m_entryKey = TextPool::kEmpty;
    std::int32_t m_membersAt = -1;
    std::int32_t m_namesAt = -1;
    Field m_field = Field::other;
    // The entries read by their keys, and where each key's entry stands
    // among them, by the place of the key's text in the pool.
    std::vector<std::pair<std::int32_t, PendingRecord>> m_entries;
    std::vector<std::int32_t> m_entryOfText;
    std::int32_t m_entryOfEmptyKey = -1;
    // Every group's members, one run after another, and the list of all names.
    std::vector<std::int32_t> m_members;
    std::vector<std::int32_t> m_names;
    PendingRecord m_entry;
    bool m_hasName = false;
    bool m_hasType = false;
    DelayField m_delayField = DelayField::other;
    ProxyDelay m_delay;
};

} // namespace

std::optional<ProxiesReplyLine> readProxiesReplyLine(std::string_view utf8)
{
    // A pass over the line costs at tens of megabytes: the NUL the usual
    // decode refuses is found by the parse itself (inside a value it is an
    // error; after the last one RapidJSON's stream ends there, short of the
    // line's end), so only the surrogate needs a pass of its own.
    if (utf8.empty() || mayEscapeLowSurrogate(utf8))
        return std::nullopt;
    rapidjson::MemoryStream stream(utf8.data(), utf8.size());
    rapidjson::Reader reader;
    ProxiesLineHandler handler;
    // Numbers are read from their text, as in the usual decode. The recursive
    // parse is quicker than the iterative one, and as deep as the handler lets
    // it go: it stops the parse at the decode's nesting limit, so the stack
    // stays small.
    constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag;
    if (reader.Parse<kFlags>(stream, handler).IsError() || stream.Tell() != utf8.size())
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
    ProxyEntries::JsonMap map;
    map.reserve(qsizetype(entries.size()));
    for (auto &entry : entries)
        map.insert(fromStd(entry.first), std::move(entry.second));
    data.proxies = ProxyEntries(std::move(map));
    data.all.reserve(qsizetype(all->size()));
    for (const Json &name : *all)
        data.all.append(fromStd(name.get_ref<const std::string &>()));
    return data;
}

} // namespace bw
