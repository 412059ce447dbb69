/*
 * Holds proxy entries in one of two forms, plain records or Json, with m_jsonForm telling which
 * map is in use. Records stay records until an entry is inserted as Json; that converts them all,
 * and only clear() or assigning another map leads back. In record form json() builds a Json view
 * once and shares it with copies, so each change to the records must be followed by changed().
 */
#include "models/records/proxy_entries.h"

namespace bw {

Json proxyRecordJson(const ProxyRecord &record)
{
    // The core's own key order.
    Json j = Json::object();
    if (record.all) {
        Json members = Json::array();
        for (const QString &name : *record.all)
            members.push_back(toStd(name));
        j["all"] = std::move(members);
    }
    if (record.hidden)
        j["hidden"] = *record.hidden;
    // Written even when empty, unlike the optional fields, which appear only when present.
    Json history = Json::array();
    for (const ProxyDelay &d : record.history)
        history.push_back(Json{{"time", toStd(d.time)}, {"delay", d.delay}});
    j["history"] = std::move(history);
    if (record.icon)
        j["icon"] = toStd(*record.icon);
    j["name"] = toStd(record.name);
    if (record.now)
        j["now"] = toStd(*record.now);
    if (record.testUrl)
        j["testUrl"] = toStd(*record.testUrl);
    j["type"] = toStd(record.type);
    return j;
}

ProxyEntries::ProxyEntries() : m_view(std::make_shared<JsonView>()) {}

// m_jsonForm reads m_json, not the moved-from argument, which relies on m_json being declared
// before it. An empty map stays in record form, so records can still be added.
ProxyEntries::ProxyEntries(JsonMap entries)
    : m_json(std::move(entries)), m_jsonForm(!m_json.isEmpty()), m_view(std::make_shared<JsonView>())
{
}

ProxyEntries::ProxyEntries(std::initializer_list<std::pair<QString, Json>> entries) : ProxyEntries()
{
    for (const auto &e : entries)
        insert(e.first, e.second);
}

ProxyEntries ProxyEntries::fromRecords(OrderedMap<QString, ProxyRecord> records)
{
    ProxyEntries entries;
    entries.m_records = std::move(records);
    return entries;
}

qsizetype ProxyEntries::size() const
{
    return m_jsonForm ? m_json.size() : m_records.size();
}

bool ProxyEntries::contains(const QString &key) const
{
    return m_jsonForm ? m_json.contains(key) : m_records.contains(key);
}

void ProxyEntries::clear()
{
    m_records.clear();
    m_json.clear();
    m_jsonForm = false;
    changed();
}

void ProxyEntries::reserve(qsizetype n)
{
    if (m_jsonForm)
        m_json.reserve(n);
    else
        m_records.reserve(n);
}

QList<QString> ProxyEntries::keys() const
{
    return m_jsonForm ? m_json.keys() : m_records.keys();
}

Json ProxyEntries::value(const QString &key, const Json &fallback) const
{
    if (m_jsonForm)
        return m_json.value(key, fallback);
    // Converts just this one entry and leaves the shared view unmade.
    const auto it = m_records.constFind(key);
    return it == m_records.cend() ? fallback : proxyRecordJson(it.value());
}

void ProxyEntries::insert(const QString &key, Json entry)
{
    // No changed() is needed after the insert: in Json form json() answers with m_json itself and
    // the view is not read.
    toJsonForm();
    m_json.insert(key, std::move(entry));
}

void ProxyEntries::insertRecord(const QString &key, ProxyRecord record)
{
    // The two forms never mix, so a record joining Json entries is converted first.
    if (m_jsonForm) {
        m_json.insert(key, proxyRecordJson(record));
        return;
    }
    m_records.insert(key, std::move(record));
    changed();
}

bool ProxyEntries::remove(const QString &key)
{
    if (m_jsonForm)
        return m_json.remove(key);
    const bool removed = m_records.remove(key);
    if (removed)
        changed();
    return removed;
}

const ProxyEntries::JsonMap &ProxyEntries::json() const
{
    if (m_jsonForm)
        return m_json;
    // A moved-from map holds nothing, and no view either.
    static const JsonMap none;
    if (!m_view)
        return none;
    // Copies share the view, and a copy may be read on another thread.
    std::call_once(m_view->made, [this] {
        m_view->map.reserve(m_records.size());
        for (auto it = m_records.cbegin(); it != m_records.cend(); ++it)
            m_view->map.insert(it.key(), proxyRecordJson(it.value()));
        m_view->ready = true;
    });
    return m_view->map;
}

std::optional<ProxyRecord> ProxyEntries::record(const QString &key) const
{
    if (!m_jsonForm) {
        const auto it = m_records.constFind(key);
        if (it == m_records.cend())
            return std::nullopt;
        return it.value();
    }
    const auto it = m_json.constFind(key);
    if (it == m_json.cend())
        return std::nullopt;
    auto read = fromJson<ProxyRecord>(it.value());
    if (!read)
        return std::nullopt;
    return std::move(*read);
}

// A view's once_flag fires a single time, so a made view cannot be refilled and has to be
// replaced, or json() would keep giving the old entries.
void ProxyEntries::changed()
{
    // A view made, or shared with a copy that may be reading it on another
    // thread, is left to that copy; an unused one of this map's own stays.
    if (!m_view || m_view.use_count() > 1 || m_view->ready)
        m_view = std::make_shared<JsonView>();
}

void ProxyEntries::toJsonForm()
{
    if (m_jsonForm)
        return;
    // Must come before the two steps below: json() needs the records still in place, and once
    // m_jsonForm is set it would return m_json itself.
    if (!m_records.isEmpty())
        m_json = json();
    m_records.clear();
    m_jsonForm = true;
    changed();
}

bool operator==(const ProxyEntries &a, const ProxyEntries &b)
{
    // Two record maps compare without building Json; a mixed pair is compared through json(),
    // which makes the view of the record side.
    if (a.holdsRecords() && b.holdsRecords())
        return a.m_records == b.m_records;
    return detail::mapsDeepEqual(a.json(), b.json());
}

} // namespace bw
