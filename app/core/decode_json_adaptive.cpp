#include "core/decode_json_adaptive.h"

#include "platform/background.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

bool mayEscapeLowSurrogate(std::string_view utf8)
{
    for (std::size_t at = utf8.find("\\u"); at != std::string_view::npos; at = utf8.find("\\u", at + 1)) {
        if (at + 3 >= utf8.size())
            return false;
        const char d = utf8[at + 2];
        const char next = char(utf8[at + 3] | 0x20);
        if ((d == 'd' || d == 'D') && next >= 'c' && next <= 'f')
            return true;
    }
    return false;
}

JsonNumber readJsonNumber(std::string_view text)
{
    JsonNumber number;
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        const bool below = !text.empty() && text.front() == '-';
        const std::from_chars_result read = below ? std::from_chars(begin, end, number.negative)
                                                  : std::from_chars(begin, end, number.nonNegative);
        if (read.ec == std::errc() && read.ptr == end) {
            number.kind = below ? JsonNumber::Kind::negative : JsonNumber::Kind::nonNegative;
            return number;
        }
        // Beyond 64 bits an integer is read as a double, as nlohmann's parser
        // reads it.
    }
    const std::from_chars_result read = std::from_chars(begin, end, number.real);
    if (read.ec == std::errc() && read.ptr == end)
        number.kind = JsonNumber::Kind::real;
    return number;
}

namespace {

bool nestedTooDeep(std::string_view utf8)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Builds the Json tree from RapidJSON's events. nlohmann's own parser reads
// a character at a time, and its ordered objects find a key by walking every
// key, so an object of n keys costs n² comparisons: the core's proxies reply,
// one object keyed by proxy name, took seconds at 50,000 proxies. Here an
// object appends its entries and keeps a hash of its keys once it is large.
// It gives up (and the caller falls back to nlohmann's parser, which decides
// and words any error) wherever the two might not agree: any parse error,
// nesting beyond the limit, and an escaped lone low surrogate, which only
// RapidJSON lets through.
class TreeBuilder
{
public:
    // Without an escape that could stand for a low surrogate anywhere in the
    // text, no string needs looking at for one.
    explicit TreeBuilder(bool mayEscapeSurrogates) : m_mayEscapeSurrogates(mayEscapeSurrogates) {}

    bool Null() { return put(Json(nullptr)); }
    bool Bool(bool b) { return put(Json(b)); }
    // Non-negative integers are unsigned and negative ones signed, as
    // nlohmann's parser keeps them; "-0" is a signed zero there too.
    bool Int(int i) { return put(Json(std::int64_t(i))); }
    bool Uint(unsigned u) { return put(Json(std::uint64_t(u))); }
    bool Int64(std::int64_t i) { return put(Json(i)); }
    bool Uint64(std::uint64_t u) { return put(Json(u)); }
    bool Double(double d) { return put(Json(d)); }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        return jsonNumberEvent(*this, std::string_view(text, length));
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (m_mayEscapeSurrogates && hasEncodedSurrogate(text, length))
            return false;
        return put(Json(std::string(text, length)));
    }
    bool StartObject() { return open(true); }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (m_mayEscapeSurrogates && hasEncodedSurrogate(text, length))
            return false;
        Frame &f = m_stack[m_depth - 1];
        const std::string_view key(text, length);
        // A repeated key keeps its first place and takes the last value.
        if (const std::size_t at = f.find(key); at != Frame::npos) {
            m_pendingValue = &f.entries[at].second;
            return true;
        }
        f.add(key);
        m_pendingValue = &f.entries.back().second;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    Json take() { return std::move(m_root); }

private:
    // An open object gathers its entries here, with keys that can still be
    // moved (an object's own keys are const, so its vector copies every
    // entry whole each time it grows), and becomes the object when it
    // closes. Frames are kept for reuse, so their buffers are allocated
    // once per depth, not once per object.
    struct Frame
    {
        static constexpr std::size_t npos = std::size_t(-1);
        // Below this many keys a walk is as quick as hashing.
        static constexpr std::size_t kIndexFrom = 16;

        Json *value = nullptr;
        bool isObject = false;
        std::vector<std::pair<std::string, Json>> entries;
        std::vector<std::uint32_t> buckets; // 0 empty, else position + 1

        void reset(Json *target, bool object)
        {
            value = target;
            isObject = object;
            entries.clear();
            buckets.clear();
        }

        std::size_t find(std::string_view key) const
        {
            if (buckets.empty()) {
                // Keys of a record often share a length; their last letters
                // mostly differ, which spares the full comparison.
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const std::string &k = entries[i].first;
                    if (k.size() == key.size() && (key.empty() || k.back() == key.back()) && k == key)
                        return i;
                }
                return npos;
            }
            const std::size_t mask = buckets.size() - 1;
            for (std::size_t i = hashOf(key) & mask; buckets[i] != 0; i = (i + 1) & mask)
                if (entries[buckets[i] - 1].first == key)
                    return buckets[i] - 1;
            return npos;
        }

        void add(std::string_view key)
        {
            entries.emplace_back(std::string(key), nullptr);
            if (!buckets.empty() && entries.size() * 2 <= buckets.size())
                place(entries.size() - 1);
            else if (entries.size() >= kIndexFrom)
                reindex();
        }

        void reindex()
        {
            std::size_t width = 64;
            while (width < entries.size() * 4)
                width *= 2;
            buckets.assign(width, 0);
            for (std::size_t i = 0; i < entries.size(); ++i)
                place(i);
        }

        void place(std::size_t pos)
        {
            const std::size_t mask = buckets.size() - 1;
            std::size_t i = hashOf(entries[pos].first) & mask;
            while (buckets[i] != 0)
                i = (i + 1) & mask;
            buckets[i] = std::uint32_t(pos + 1);
        }

        static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    };

    static bool hasEncodedSurrogate(const char *text, std::size_t length)
    {
        // U+D800..U+DFFF encode as ED A0..BF; the input is well-formed
        // UTF-8, so only an escape can have made one.
        if (length == 0)
            return false;
        for (const char *at = text, *end = text + length;
             (at = static_cast<const char *>(std::memchr(at, '\xED', std::size_t(end - at)))) != nullptr; ++at)
            if (at + 1 < end && (static_cast<unsigned char>(at[1]) & 0xE0) == 0xA0)
                return true;
        return false;
    }

    Json *slot()
    {
        if (m_depth == 0)
            return &m_root;
        Frame &top = m_stack[m_depth - 1];
        if (!top.isObject) {
            auto &items = top.value->get_ref<Json::array_t &>();
            items.emplace_back();
            return &items.back();
        }
        return std::exchange(m_pendingValue, nullptr);
    }

    bool put(Json value)
    {
        *slot() = std::move(value);
        return true;
    }

    bool open(bool object)
    {
        if (m_depth >= std::size_t(kMaxJsonDepth))
            return false;
        Json *at = slot();
        *at = object ? Json::object() : Json::array();
        if (m_depth == m_stack.size())
            m_stack.emplace_back();
        m_stack[m_depth++].reset(at, object);
        return true;
    }

    bool close()
    {
        Frame &f = m_stack[--m_depth];
        if (f.isObject) {
            Json::object_t::Container &out = f.value->get_ref<Json::object_t &>();
            out.reserve(f.entries.size());
            for (auto &entry : f.entries)
                out.emplace_back(std::move(entry.first), std::move(entry.second));
            f.entries.clear();
            f.buckets.clear();
        }
        return true;
    }

    const bool m_mayEscapeSurrogates;
    Json m_root;
    // Frames above m_depth are spare.
    std::vector<Frame> m_stack;
    std::size_t m_depth = 0;
    Json *m_pendingValue = nullptr;
};

std::optional<Json> decodeQuickly(std::string_view utf8)
{
    // RapidJSON's stream ends at a NUL; nlohmann's parser refuses one.
    if (utf8.empty() || std::memchr(utf8.data(), 0, utf8.size()) != nullptr)
        return std::nullopt;
    rapidjson::MemoryStream stream(utf8.data(), utf8.size());
    rapidjson::Reader reader;
    TreeBuilder builder(mayEscapeLowSurrogate(utf8));
    // Numbers are read from their text: decimals round as strtod rounds
    // them, which is what nlohmann's parser uses.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    if (reader.Parse<kFlags>(stream, builder).IsError())
        return std::nullopt;
    return builder.take();
}

Expected<Json, QString> decodeNow(std::string_view utf8)
{
    if (std::optional<Json> quick = decodeQuickly(utf8))
        return std::move(*quick);
    if (nestedTooDeep(utf8))
        return unexpected(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth));
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception &e) {
        return unexpected(QString::fromUtf8(e.what()));
    }
}

} // namespace

Expected<Json, QString> decodeJson(std::string_view utf8)
{
    return decodeNow(utf8);
}

bool jsonDecodeMayDisagree(std::string_view utf8)
{
    // An empty view may carry a null pointer, which memchr must never see.
    if (utf8.empty())
        return false;
    return std::memchr(utf8.data(), 0, utf8.size()) != nullptr || mayEscapeLowSurrogate(utf8);
}

QCoro::Task<Expected<Json, QString>> decodeJsonAdaptive(QString text)
{
    std::string utf8 = text.toStdString();
    if (!decodesInBackground(text))
        co_return decodeNow(utf8);
    auto job = [utf8 = std::move(utf8)] { return decodeNow(utf8); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<Expected<Json, QString>> decodeJsonAdaptive(QByteArray utf8)
{
    if (utf8.size() < kBackgroundDecodeThreshold)
        co_return decodeNow(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    auto job = [utf8 = std::move(utf8)] { return decodeNow(std::string_view(utf8.constData(), std::size_t(utf8.size()))); };
    co_return co_await runInBackground(std::move(job));
}

} // namespace bw
