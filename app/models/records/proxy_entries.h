#pragma once

// The entries of the core's getProxies reply: every proxy and group by name.
//
// A large subscription makes tens of thousands of entries, and a Json object
// for each (its keys, its texts, its lists) cost more to build and free than
// reading the reply's bytes does. So the reply reader fills plain records,
// which the groups are built from without a tree. The map still answers as a
// map of Json entries (value, constFind, iteration, insert), for callers that
// read other fields or build entries by hand: an entry given as Json is kept
// as Json, and the records' Json form is made once, when first asked for.

#include "models/values/ordered_map.h"
#include "models/values/record_json.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

namespace bw {

// One delay test of a proxy, as the core keeps it.
struct ProxyDelay
{
    // The core's own time text, kept as it came.
    QString time;
    qint64 delay = 0;
    bool operator==(const ProxyDelay &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxyDelay, (), (time, delay))

// What the app reads of one entry. A field the core left out or gave as null
// is absent, as a record read from the entry's Json has it.
struct ProxyRecord
{
    QString name;
    // A group type's text for a group, else the kind of proxy.
    QString type;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    std::optional<QString> icon;
    // A group's members by name.
    std::optional<QList<QString>> all;
    QList<ProxyDelay> history;
    bool operator==(const ProxyRecord &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxyRecord, (), (name, type, now, hidden, testUrl, icon, all, history))

template <>
struct JsonRecord<ProxyRecord> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("name"), std::string_view("type")};
};

// The entry's Json as the core would have sent it, absent fields left out.
Json proxyRecordJson(const ProxyRecord &record);

class ProxyEntries
{
public:
    using key_type = QString;
    using mapped_type = Json;
    using JsonMap = OrderedMap<QString, Json>;
    using const_iterator = JsonMap::const_iterator;

    ProxyEntries();
    // The map's former type converts, so code that builds one keeps working.
    ProxyEntries(JsonMap entries);
    ProxyEntries(std::initializer_list<std::pair<QString, Json>> entries);
    // Entries given as records.
    static ProxyEntries fromRecords(OrderedMap<QString, ProxyRecord> records);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString &key) const;
    void clear();
    void reserve(qsizetype n);
    QList<QString> keys() const;

    // The map of Json entries.
    Json value(const QString &key, const Json &fallback = Json{}) const;
    // Adds the key at the end, or replaces its entry where it stands.
    void insert(const QString &key, Json entry);
    bool remove(const QString &key);
    const_iterator cbegin() const { return json().cbegin(); }
    const_iterator cend() const { return json().cend(); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constFind(const QString &key) const { return json().constFind(key); }
    // Every entry as Json; for records it is made on the first call and kept.
    const JsonMap &json() const;
    operator const JsonMap &() const { return json(); }

    // The records. While every entry was given as a record, records() holds
    // them all; one entry given as Json turns the map to Json entries, and
    // records() is then empty.
    bool holdsRecords() const { return !m_jsonForm; }
    const OrderedMap<QString, ProxyRecord> &records() const { return m_records; }
    void insertRecord(const QString &key, ProxyRecord record);
    // The entry as a record, from either form; none when missing or when its
    // Json does not read as one (a value of the wrong kind, no name or type).
    std::optional<ProxyRecord> record(const QString &key) const;

    // Equal when they hold the same entries, in whatever form and order.
    friend bool operator==(const ProxyEntries &a, const ProxyEntries &b);

private:
    // The records' Json form, shared by copies until one of them changes.
    struct JsonView
    {
        std::once_flag made;
        std::atomic<bool> ready{false};
        JsonMap map;
    };
    void changed();
    void toJsonForm();

    OrderedMap<QString, ProxyRecord> m_records;
    JsonMap m_json;
    bool m_jsonForm = false;
    std::shared_ptr<JsonView> m_view;
};

template <>
struct TypeWord<ProxyEntries>
{
    static QString text() { return TypeWord<ProxyEntries::JsonMap>::text(); }
};

template <>
struct TextForm<ProxyEntries>
{
    static void append(QString &out, const ProxyEntries &v) { detail::appendMap(out, v.json()); }
};

template <>
struct Hasher<ProxyEntries>
{
    static std::size_t hash(const ProxyEntries &v) { return detail::hashMap(v.json()); }
};

template <>
struct JsonCodec<ProxyEntries>
{
    static bool read(const Json &j, ProxyEntries &out, JsonError &err)
    {
        ProxyEntries::JsonMap map;
        if (!JsonCodec<ProxyEntries::JsonMap>::read(j, map, err))
            return false;
        out = ProxyEntries(std::move(map));
        return true;
    }
    static Json write(const ProxyEntries &v) { return detail::writeObject(v.json()); }
};

} // namespace bw
