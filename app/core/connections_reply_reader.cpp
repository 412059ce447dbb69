#include "core/connections_reply_reader.h"

#include "core/decode_json_adaptive.h"

#include <rapidjson/reader.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

namespace {

// The generic reader turns text with QString::fromStdString; the same call
// keeps null-versus-empty and every replacement character the same.
QString textOf(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Most texts of a reply repeat from one connection to the next (the network,
// the process and its path, the chains, the rule, the GeoIP and ASN), so
// recent texts are kept and shared instead of converted and allocated again.
// A fixed table with one entry per slot: a text seen once costs one hash and
// one compare.
class TextCache
{
public:
    QString text(std::string_view key)
    {
        if (key.empty())
            return m_empty;
        Slot &slot = m_texts[std::hash<std::string_view>{}(key) & (kSlots - 1)];
        if (slot.key != key) {
            slot.key.assign(key);
            slot.value = textOf(key);
        }
        return slot.value;
    }

    // A list of texts, given as its items each after its length.
    QList<QString> texts(std::string_view joined, qsizetype count)
    {
        ListSlot &slot = m_lists[std::hash<std::string_view>{}(joined) & (kSlots - 1)];
        if (slot.key != joined) {
            QList<QString> fresh;
            fresh.reserve(count);
            for (std::size_t at = 0; at < joined.size();) {
                rapidjson::SizeType length = 0;
                std::memcpy(&length, joined.data() + at, sizeof length);
                at += sizeof length;
                fresh.append(text(joined.substr(at, length)));
                at += length;
            }
            slot.key.assign(joined);
            slot.value = std::move(fresh);
        }
        return slot.value;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    struct Slot
    {
        std::string key;
        QString value;
    };
    struct ListSlot
    {
        std::string key;
        QList<QString> value;
    };
    const QString m_empty = QString::fromUtf8("", 0);
    std::array<Slot, kSlots> m_texts{};
    std::array<ListSlot, kSlots> m_lists{};
};

int digits(std::string_view s, std::size_t at, std::size_t count)
{
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

std::optional<QDateTime> coreStart(std::string_view s)
{
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return std::nullopt;
    std::size_t i = 19;
    int ms = 0;
    if (s[i] == '.') {
        std::size_t end = i + 1;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end;
        // Fewer than three digits are scaled by Qt's own rules; leave them to it.
        if (end - i - 1 < 3)
            return std::nullopt;
        ms = digits(s, i + 1, 3);
        i = end;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (s.size() == i + 1 && s[i] == 'Z')
        return QDateTime(date, time, Qt::UTC);
    if (s.size() != i + 6 || (s[i] != '+' && s[i] != '-') || s[i + 3] != ':')
        return std::nullopt;
    const int offsetHours = digits(s, i + 1, 2), offsetMinutes = digits(s, i + 4, 2);
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
        return std::nullopt;
    const int offset = (offsetHours * 3600 + offsetMinutes * 60) * (s[i] == '-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

bool readStart(std::string_view text, TrackerInfo &record)
{
    if (auto start = coreStart(text)) {
        record.start = *start;
        return true;
    }
    JsonError ignored;
    return tracker_info_codecs::readStart(Json(std::string(text)), record, ignored);
}

enum ConnectionField {
    // connection
    fId, fUpload, fDownload, fStart, fMetadata, fChains, fRule, fRulePayload, fDownloadSpeed, fUploadSpeed,
    // metadata
    fUid, fNetwork, fSourceIP, fSourcePort, fDestinationIP, fDestinationPort, fHost, fDnsMode, fProcess,
    fProcessPath, fRemoteDestination, fSourceGeoIP, fDestinationGeoIP, fDestinationIPASN, fSourceIPASN,
    fSpecialRules, fSpecialProxy, fType,
    fNone
};
constexpr int kFirstMetadataField = fUid;

constexpr std::array<std::string_view, kFirstMetadataField> kConnectionKeys{
    "id", "upload", "download", "start", "metadata", "chains", "rule", "rulePayload", "downloadSpeed",
    "uploadSpeed"};
constexpr std::array<std::string_view, fNone - kFirstMetadataField> kMetadataKeys{
    "uid", "network", "sourceIP", "sourcePort", "destinationIP", "destinationPort", "host", "dnsMode", "process",
    "processPath", "remoteDestination", "sourceGeoIP", "destinationGeoIP", "destinationIPASN", "sourceIPASN",
    "specialRules", "specialProxy", "type"};

// Keys are a few letters: a plain loop beats a call to memcmp.
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A field's index among keys, or -1. The core writes its keys in one order,
// so the search starts after the key found last.
template <std::size_t N>
int findKey(const std::array<std::string_view, N> &keys, std::string_view name, std::size_t &next)
{
    for (std::size_t tried = 0, k = next; tried < N; ++tried, k = k + 1 == N ? 0 : k + 1) {
        if (sameText(keys[k], name)) {
            next = k + 1 == N ? 0 : k + 1;
            return int(k);
        }
    }
    return -1;
}

constexpr std::uint32_t bit(int field)
{
    return std::uint32_t(1) << (field < kFirstMetadataField ? field : field - kFirstMetadataField);
}

constexpr std::uint32_t kRequired = bit(fId) | bit(fStart) | bit(fMetadata) | bit(fChains) | bit(fRule) | bit(fRulePayload);

// Builds the snapshot from the parser's events. Any event this reader does
// not take for certain returns false, which stops the parse and leaves the
// reply to the generic reader: a value of a wrong type, a missing required
// field, and also a key given twice in one object (where the generic reader
// keeps the last value, and an earlier wrong one must not count).
class ReplyHandler
{
public:
    ConnectionsSnapshot snapshot;
    bool sawList = false;

    bool Null() { return scalar(Kind::null); }
    bool Bool(bool) { return scalar(Kind::other); }
    bool Int(int i) { return integer(i); }
    bool Uint(unsigned u) { return integer(qint64(u)); }
    bool Int64(int64_t i) { return integer(i); }
    // The generic reader casts an unsigned beyond 2^63 the same way.
    bool Uint64(uint64_t u) { return integer(qint64(u)); }
    bool Double(double d)
    {
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
            return scalar(Kind::other);
        return integer(qint64(d));
    }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        return jsonNumberEvent(*this, std::string_view(text, length));
    }

    bool String(const char *data, rapidjson::SizeType length, bool)
    {
        if (skipping())
            return true;
        if (listPending())
            return false;
        const std::string_view s(data, length);
        if (m_where == Where::texts) {
            m_joined.append(reinterpret_cast<const char *>(&length), sizeof length);
            m_joined.append(data, length);
            ++m_items;
            return true;
        }
        if (m_where == Where::list)
            return false;
        const int field = takeField();
        if (field == fNone)
            return true;
        mark(field);
        TrackerInfo &t = *m_info;
        Metadata &m = t.metadata;
        switch (field) {
        case fId: t.id = textOf(s); return true;
        case fStart: return readStart(s, t);
        case fRule: t.rule = m_cache->text(s); return true;
        case fRulePayload: t.rulePayload = textOf(s); return true;
        case fNetwork: m.network = m_cache->text(s); return true;
        case fSourceIP: m.sourceIP = m_cache->text(s); return true;
        case fSourcePort: m.sourcePort = textOf(s); return true;
        case fDestinationIP:
            m.destinationIP = textOf(s);
            m_destination.assign(s);
            return true;
        case fDestinationPort: m.destinationPort = m_cache->text(s); return true;
        case fHost: m.host = textOf(s); return true;
        case fProcess: m.process = m_cache->text(s); return true;
        case fProcessPath: m.processPath = m_cache->text(s); return true;
        case fRemoteDestination:
            // Mostly the destination address again: share its text.
            m.remoteDestination = s == m_destination && !m.destinationIP.isNull() ? m.destinationIP : textOf(s);
            return true;
        case fDestinationIPASN: m.destinationIPASN = m_cache->text(s); return true;
        case fSourceIPASN: m.sourceIPASN = m_cache->text(s); return true;
        case fSpecialRules: m.specialRules = m_cache->text(s); return true;
        case fSpecialProxy: m.specialProxy = m_cache->text(s); return true;
        case fType:
            if (length > 0)
                m_type = m_cache->text(s);
            return true;
        case fDnsMode: {
            const auto mode = fromWireName<DnsMode>(s);
            if (!mode)
                return false;
            m.dnsMode = *mode;
            return true;
        }
        default: return false;
        }
    }

    bool StartObject()
    {
        if (enterSkipped())
            return true;
        switch (m_where) {
        case Where::start:
            m_where = Where::root;
            return true;
        case Where::list:
            m_where = Where::connection;
            m_info = &snapshot.connections.emplace_back();
            m_type.clear();
            m_destination.clear();
            m_seen = 0;
            m_connectionKeys = 0;
            m_next = 0;
            return true;
        case Where::connection:
            if (takeField() != fMetadata)
                return false;
            mark(fMetadata);
            m_where = Where::metadata;
            m_metadataSeen = 0;
            m_next = 0;
            return true;
        default:
            return false;
        }
    }

    bool Key(const char *data, rapidjson::SizeType length, bool)
    {
        if (skipping())
            return true;
        const std::string_view name(data, length);
        int field = -1;
        if (m_where == Where::root) {
            if (name != "connections") {
                m_skipNext = true;
                return true;
            }
            if (sawList)
                return false;
            sawList = true;
            m_field = fNone;
            m_listNext = true;
            return true;
        }
        if (m_where == Where::connection) {
            field = findKey(kConnectionKeys, name, m_next);
            if (field >= 0) {
                if (m_connectionKeys & bit(field))
                    return false;
                m_connectionKeys |= bit(field);
            }
        } else if (m_where == Where::metadata) {
            field = findKey(kMetadataKeys, name, m_next);
            if (field >= 0) {
                field += kFirstMetadataField;
                if (m_metadataSeen & bit(field))
                    return false;
                m_metadataSeen |= bit(field);
            }
        } else {
            return false;
        }
        if (field < 0) {
            m_skipNext = true;
            return true;
        }
        m_field = field;
        return true;
    }

    bool EndObject(rapidjson::SizeType)
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        switch (m_where) {
        case Where::root:
            m_where = Where::done;
            return sawList;
        case Where::metadata:
            m_where = Where::connection;
            m_next = fMetadata + 1;
            return true;
        case Where::connection:
            if ((m_seen & kRequired) != kRequired)
                return false;
            if (!m_type.isEmpty())
                snapshot.metadataTypeById.insert(m_info->id, m_type);
            m_where = Where::list;
            return true;
        default:
            return false;
        }
    }

    bool StartArray()
    {
        if (enterSkipped())
            return true;
        if (m_where == Where::root && m_listNext) {
            m_listNext = false;
            m_where = Where::list;
            return true;
        }
        const int field = takeField();
        if (field == fChains || field == fSourceGeoIP || field == fDestinationGeoIP) {
            mark(field);
            m_listField = field;
            m_joined.clear();
            m_items = 0;
            m_outer = m_where;
            m_where = Where::texts;
            return true;
        }
        if (field == fType) {
            m_skipDepth = 1;
            return true;
        }
        return false;
    }

    bool EndArray(rapidjson::SizeType)
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_where == Where::list) {
            m_where = Where::root;
            return true;
        }
        if (m_where != Where::texts)
            return false;
        QList<QString> list = m_cache->texts(m_joined, m_items);
        switch (m_listField) {
        case fChains: m_info->chains = std::move(list); break;
        case fSourceGeoIP: m_info->metadata.sourceGeoIP = std::move(list); break;
        default: m_info->metadata.destinationGeoIP = std::move(list); break;
        }
        m_where = m_outer;
        return true;
    }

private:
    enum class Where { start, root, list, connection, metadata, texts, done };
    enum class Kind { null, other };

    bool skipping() const { return m_skipDepth > 0; }

    // A value nobody reads (under an unknown key, or a "type" that is not
    // text) is passed over whole.
    bool enterSkipped()
    {
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        if (m_skipNext) {
            m_skipNext = false;
            m_skipDepth = 1;
            return true;
        }
        if (m_where == Where::metadata && m_field == fType) {
            m_field = fNone;
            m_skipDepth = 1;
            return true;
        }
        return false;
    }

    // The field the value now read belongs to; none for a skipped one.
    int takeField()
    {
        if (m_skipNext) {
            m_skipNext = false;
            return fNone;
        }
        const int field = m_field;
        m_field = fNone;
        return field;
    }

    void mark(int field)
    {
        if (field < kFirstMetadataField)
            m_seen |= bit(field);
    }

    // The value of "connections" is due: only a list or null will do.
    bool listPending()
    {
        if (m_where != Where::root || !m_listNext)
            return false;
        m_listNext = false;
        return true;
    }

    // A value other than a number or a text: only null may stand for a field,
    // and then the field keeps its default (a required one stays missing).
    bool scalar(Kind kind)
    {
        if (skipping())
            return true;
        if (listPending())
            return kind == Kind::null;
        if (m_where == Where::texts || m_where == Where::list)
            return false;
        const int field = takeField();
        if (field == fNone || field == fType)
            return true;
        return kind == Kind::null;
    }

    bool integer(qint64 n)
    {
        if (skipping())
            return true;
        if (listPending())
            return false;
        if (m_where == Where::texts || m_where == Where::list)
            return false;
        const int field = takeField();
        switch (field) {
        case fNone:
        case fType: return true;
        case fUpload: m_info->upload = n; return true;
        case fDownload: m_info->download = n; return true;
        case fDownloadSpeed: m_info->downloadSpeed = n; return true;
        case fUploadSpeed: m_info->uploadSpeed = n; return true;
        case fUid: m_info->metadata.uid = n; return true;
        default: return false;
        }
    }

    Where m_where = Where::start;
    Where m_outer = Where::connection;
    int m_field = fNone;
    int m_listField = fNone;
    bool m_skipNext = false;
    bool m_listNext = false;
    int m_skipDepth = 0;
    std::uint32_t m_seen = 0;           // fields present and not null
    std::uint32_t m_connectionKeys = 0; // keys given, to refuse one given twice
    std::uint32_t m_metadataSeen = 0;
    std::size_t m_next = 0;
    TrackerInfo *m_info = nullptr; // the connection being read, last in the snapshot
    QString m_type;
    std::string m_joined;
    std::string m_destination; // the destination address of the connection being read
    qsizetype m_items = 0;
    std::unique_ptr<TextCache> m_cache = std::make_unique<TextCache>();
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// RapidJSON takes a "\uDC00" with no high surrogate before it, which the
// generic parser refuses; such a reply goes to that parser.
bool hasLoneLowSurrogate(QByteArrayView text)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    const char *afterHigh = nullptr;
    if (p == end)
        return false;
    while ((p = static_cast<const char *>(std::memchr(p, '\\', std::size_t(end - p))))) {
        if (end - p < 2)
            return false;
        if (p[1] != 'u' || end - p < 6) {
            p += 2;
            continue;
        }
        int unit = 0;
        for (int k = 2; k < 6; ++k) {
            const int h = hexValue(p[k]);
            if (h < 0)
                return false; // malformed: the parser refuses it anyway
            unit = unit * 16 + h;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF && p != afterHigh)
            return true;
        p += 6;
        afterHigh = unit >= 0xD800 && unit <= 0xDBFF ? p : nullptr;
    }
    return false;
}

} // namespace

std::optional<ConnectionsSnapshot> readConnectionsReply(QByteArrayView text)
{
    // A NUL would end the parse early; the generic parser judges such text,
    // and the escapes only it refuses.
    if (text.isEmpty() || std::memchr(text.data(), 0, std::size_t(text.size())) || hasLoneLowSurrogate(text))
        return std::nullopt;
    ReplyHandler handler;
    // About one entry per connection, and a connection takes some hundreds of
    // bytes: growing the table as it fills would rehash it a dozen times.
    handler.snapshot.metadataTypeById.reserve(qsizetype(text.size() / 700));
    rapidjson::Reader reader;
    rapidjson::MemoryStream bytes(text.data(), std::size_t(text.size()));
    // Iterative: a hostile reply of deep brackets must not run out of stack.
    // Numbers are read from their text: a byte count written as a decimal
    // reads as the generic parser reads it.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    if (reader.Parse<kFlags>(bytes, handler).IsError() || !handler.sawList)
        return std::nullopt;
    handler.snapshot.ok = true;
    return std::move(handler.snapshot);
}

} // namespace bw
