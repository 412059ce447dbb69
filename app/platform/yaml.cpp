#include "platform/yaml.h"

#include "platform/secret_bytes.h"
#include "platform/secret_json.h"
#include "platform/yaml_subset.h"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bw::yaml {

namespace {

// Copying, comparing and writing a Json recurse per level; a hostile document of
// a million '[' must not run a worker thread out of stack.
constexpr std::size_t kMaxDepth = 512;

// Maps this small are searched in place; larger ones get a key index so a
// document with a huge map does not turn quadratic.
constexpr std::size_t kIndexFrom = 16;

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";

// ---------------------------------------------------------------------------
// Scalars by the YAML 1.2 core schema

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

double parseDouble(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size())
        return d;
    // from_chars leaves the value unset on overflow and underflow; strtod gives
    // the saturated value. A C locale, because the application sets the user's
    // and a decimal comma would misread every float.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const std::string copy(s);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

// Integers too large for 64 bits stay text: a double would silently change the
// value (a port list or an id), and the text is what the author wrote.
std::optional<Json> parseInteger(std::string_view s)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
        const int base = s[1] == 'x' ? 16 : 8;
        std::uint64_t u = 0;
        const auto r = std::from_chars(s.data() + 2, s.data() + s.size(), u, base);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size())
            return std::nullopt;
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Json(std::int64_t(u));
        return Json(u);
    }
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size())
        return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k)
        if (!isDigit(s[k]))
            return std::nullopt;
    const char *first = s.data() + (s[0] == '+' ? 1 : 0);
    std::int64_t v = 0;
    const auto r = std::from_chars(first, s.data() + s.size(), v);
    if (r.ec == std::errc())
        return Json(v);
    // Between 2^63 and 2^64 nlohmann holds an unsigned; keep it so every Json
    // integer reads back as written.
    if (s[0] != '-') {
        std::uint64_t u = 0;
        const auto ru = std::from_chars(first, s.data() + s.size(), u);
        if (ru.ec == std::errc())
            return Json(u);
    }
    return std::nullopt;
}

bool isFloatForm(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    std::size_t whole = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++whole;
    std::size_t frac = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++frac;
    }
    if (whole == 0 && frac == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        std::size_t exp = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++exp;
        if (exp == 0)
            return false;
    }
    return i == s.size();
}

std::optional<double> parseSpecialFloat(std::string_view s)
{
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

bool isNullForm(std::string_view s)
{
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> boolForm(std::string_view s)
{
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

// The typed value a plain scalar stands for, or none when it is a string.
std::optional<Json> resolveTyped(std::string_view s)
{
    if (s.empty())
        return Json();
    const char c = s[0];
    // Every non-string form starts with one of these; most text leaves here.
    if (!(isDigit(c) || c == '-' || c == '+' || c == '.' || c == '~' || c == 'n' || c == 'N' || c == 't'
          || c == 'T' || c == 'f' || c == 'F'))
        return std::nullopt;
    if (isNullForm(s))
        return Json();
    if (auto b = boolForm(s))
        return Json(*b);
    if (auto special = parseSpecialFloat(s))
        return Json(*special);
    if (auto i = parseInteger(s))
        return i;
    if (isFloatForm(s)) {
        // A decimal integer beyond 64 bits also matches the float form; it
        // stays text (see parseInteger) rather than losing digits.
        bool integral = true;
        for (std::size_t k = (s[0] == '-' || s[0] == '+') ? 1 : 0; k < s.size(); ++k)
            integral = integral && isDigit(s[k]);
        if (integral)
            return std::nullopt;
        return Json(parseDouble(s));
    }
    return std::nullopt;
}

// The writer's own text for a number: what a number the code built is written
// as, and what a number read from a document is compared with.
std::string numberText(const Json &v)
{
    char buf[40];
    if (v.is_number_unsigned()) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
        return std::string(buf, r.ptr);
    }
    if (v.is_number_integer()) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
        return std::string(buf, r.ptr);
    }
    const double d = v.get<double>();
    if (std::isnan(d))
        return ".nan";
    if (std::isinf(d))
        return d > 0 ? ".inf" : "-.inf";
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string text(buf, r.ptr);
    // The shortest form of 1.0 is "1", which would read back an integer.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

// Digits grouped with "_" (1_000): text here, but a number to readers that
// follow YAML 1.1, the proxy core among them.
bool isGroupedDigits(std::string_view s)
{
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size() || !isDigit(s[i]))
        return false;
    bool grouped = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '_')
            grouped = true;
        else if (!isDigit(s[i]))
            return false;
    }
    return grouped;
}

// Whether a plain scalar keeps its source text: a number written in another
// form than the writer's own (0123, 0x1F, 1e10, +1, .5) or grouped digits.
// Written back as the number, it would reach the core as another value.
bool keepsSourceText(std::string_view raw)
{
    if (raw.empty())
        return false;
    if (const auto typed = resolveTyped(raw))
        return typed->is_number() && numberText(*typed) != raw;
    return isGroupedDigits(raw);
}

// U+FDD0 is a noncharacter, for a program's internal use, and it survives a
// JSON trip to the core and back. A kept value is its source between two
// marks, so a text that merely begins with one (set by code, or come from
// JSON the reader never saw) is no kept value. A text may still take that
// form (a quoted "\uFDD0" costs a document six characters): one that would
// look like a kept value, or like such a text, is held with one more mark in
// front (escapedText).
constexpr std::string_view kKeptMark = "\xEF\xB7\x90";

bool startsWithMark(std::string_view s)
{
    // Looked at for every string written: the first byte rules out nearly all.
    return s.size() >= kKeptMark.size() && s[0] == kKeptMark[0] && s.substr(0, kKeptMark.size()) == kKeptMark;
}

bool endsWithMark(std::string_view s)
{
    return s.size() >= kKeptMark.size() && s.substr(s.size() - kKeptMark.size()) == kKeptMark;
}

std::optional<std::string_view> keptSource(std::string_view s)
{
    if (s.size() <= 2 * kKeptMark.size() || !startsWithMark(s) || !endsWithMark(s))
        return std::nullopt;
    const std::string_view source = s.substr(kKeptMark.size(), s.size() - 2 * kKeptMark.size());
    // A source is ASCII: it neither begins nor ends with a mark.
    if (!keepsSourceText(source))
        return std::nullopt;
    return source;
}

std::optional<std::string_view> keptSource(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return keptSource(std::string_view(value.get_ref<const std::string &>()));
}

// Whether a text, held as it is, would read as a kept value or as an escaped
// text: a kept value's form behind any number of marks. Then it is held
// behind one more mark.
bool needsMarkEscape(std::string_view text)
{
    if (!startsWithMark(text))
        return false;
    while (startsWithMark(text.substr(kKeptMark.size())))
        text.remove_prefix(kKeptMark.size());
    return keptSource(text).has_value();
}

// The text an escaped string holds: the string less its first mark.
std::optional<std::string_view> escapedText(std::string_view s)
{
    if (!startsWithMark(s) || !needsMarkEscape(s.substr(kKeptMark.size())))
        return std::nullopt;
    return s.substr(kKeptMark.size());
}

// A string value of the text, escaped where it needs it.
Json textValue(std::string_view text)
{
    if (text.empty() || text[0] != kKeptMark[0] || !needsMarkEscape(text)) [[likely]]
        return Json(text);
    std::string held;
    held.reserve(kKeptMark.size() + text.size());
    held.append(kKeptMark).append(text);
    return Json(std::move(held));
}

// ---------------------------------------------------------------------------
// Reader: libyaml events straight into Json

struct Anchor
{
    Json value;
    std::size_t nodes = 0;
    std::size_t bytes = 0; // scalar text inside, keys included
    std::string keyText; // the source text of a scalar, for use as a map key
    bool isScalar = false;
    std::size_t height = 0; // levels of nesting inside, 0 for a scalar
};

// A frame collects its container's entries in vectors it keeps from one
// container to the next at its depth, and the container is made once, at its
// end, at its exact size: grown in place, every map and list of a subscription
// reallocated a few times on the way and kept the unused room for good.
struct Frame
{
    bool isMap = false;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> entries;
    std::string anchor;
    std::size_t nodesAtStart = 0;
    std::size_t bytesAtStart = 0;
    std::size_t height = 1;
    yaml_mark_t start{};

    // Mapping state.
    bool haveKey = false;
    bool keyIsMerge = false;
    std::string key;
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::pair<std::size_t, Json>> merges; // (explicit keys before it, source map)
};

struct Failure
{
    yaml_mark_t mark{};
    std::string problem;
};

std::string notA(std::string_view raw, std::string_view kind)
{
    return "'" + std::string(raw) + "' is not a " + std::string(kind);
}

std::string keyTextOf(const Json &v, std::string_view raw, bool hasRaw)
{
    if (v.is_string() && !keptSource(v)) {
        const std::string &text = v.get_ref<const std::string &>();
        if (const auto escaped = escapedText(text))
            return std::string(*escaped);
        return text;
    }
    if (hasRaw)
        return std::string(raw);
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void insertKey(Frame &f, std::string &&key, Json &&v)
{
    auto &vec = f.entries;
    // Duplicate keys: the later value wins and keeps the first key's place,
    // which is what a reader assigning key by key into an ordered map sees.
    if (vec.size() < kIndexFrom) {
        for (auto &entry : vec) {
            if (entry.first == key) {
                entry.second = std::move(v);
                return;
            }
        }
    } else {
        if (f.index.empty())
            for (std::size_t i = 0; i < vec.size(); ++i)
                f.index.emplace(vec[i].first, i);
        const auto [it, inserted] = f.index.try_emplace(key, vec.size());
        if (!inserted) {
            vec[it->second].second = std::move(v);
            return;
        }
    }
    vec.emplace_back(std::move(key), std::move(v));
}

Json finishList(Frame &f)
{
    Json::array_t items(std::make_move_iterator(f.items.begin()), std::make_move_iterator(f.items.end()));
    f.items.clear();
    return Json(std::move(items));
}

// Explicit keys win over merged ones wherever they stand; among merged maps the
// earlier wins. Merged keys appear where their "<<" stood.
Json finishMap(Frame &f)
{
    auto &explicitKeys = f.entries;
    Json result = Json::object();
    auto &out = result.get_ref<Json::object_t &>();
    if (f.merges.empty()) {
        out.reserve(explicitKeys.size());
        for (auto &entry : explicitKeys)
            out.emplace_back(std::move(entry.first), std::move(entry.second));
        explicitKeys.clear();
        return result;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(explicitKeys.size() * 2);
    for (const auto &entry : explicitKeys)
        seen.insert(entry.first);

    std::size_t total = explicitKeys.size();
    for (const auto &merge : f.merges)
        total += merge.second.size();
    out.reserve(total);
    std::size_t m = 0;
    for (std::size_t p = 0; p <= explicitKeys.size(); ++p) {
        for (; m < f.merges.size() && f.merges[m].first == p; ++m) {
            for (auto &entry : f.merges[m].second.get_ref<Json::object_t &>()) {
                if (seen.insert(entry.first).second)
                    out.emplace_back(entry.first, std::move(entry.second));
            }
        }
        if (p < explicitKeys.size())
            out.emplace_back(explicitKeys[p].first, std::move(explicitKeys[p].second));
    }
    explicitKeys.clear();
    f.merges.clear();
    return result;
}

// The libyaml release the reader's shortcuts were checked against: the
// fields of its parser that preload() sets, and the values the subset's scan
// was held to.
bool libyamlAsChecked()
{
    static const bool checked = [] {
        int major = 0, minor = 0, patch = 0;
        yaml_get_version(&major, &minor, &patch);
        return major == 0 && minor == 2 && patch == 5;
    }();
    return checked;
}

class Reader
{
public:
    // A reader fed by the subset's scan, without libyaml.
    struct Events
    {
    };

    Reader(QByteArrayView text, const ParseLimits &limits, Events)
        : m_text(text), m_limits(limits),
          m_aliasNodeBudget(budgetOf(std::size_t(text.size()), limits.aliasNodesPerByte, limits.aliasNodesAllowance,
                                     limits.maxAliasNodes)),
          m_aliasByteBudget(budgetOf(std::size_t(text.size()), limits.aliasBytesPerByte, limits.aliasBytesAllowance,
                                     limits.maxAliasBytes))
    {
    }

    Reader(QByteArrayView text, const ParseLimits &limits) : Reader(text, limits, Events{})
    {
        m_libyaml = true;
        yaml_parser_initialize(&m_parser);
        // libyaml asserts on a null buffer, which an empty view may carry.
        static const unsigned char empty = 0;
        yaml_parser_set_input_string(&m_parser,
                                     text.data() ? reinterpret_cast<const unsigned char *>(text.data()) : &empty,
                                     std::size_t(text.size()));
        preload();
    }
    ~Reader()
    {
        if (m_libyaml)
            deleteParser();
        for (auto &anchor : m_anchors)
            zeroJson(anchor.second.value);
        for (Frame &f : m_stack) {
            for (Json &item : f.items)
                zeroJson(item);
            for (auto &entry : f.entries)
                zeroJson(entry.second);
            for (auto &merge : f.merges)
                zeroJson(merge.second);
        }
        zeroJson(m_root);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // An event of the subset's scan. False where the reader refuses it: the
    // text is then read again by libyaml, whose marks place the error.
    bool feed(const yaml_event_t &ev)
    {
        std::optional<Failure> failure;
        try {
            if (handle(ev, failure))
                m_complete = true;
        } catch (const std::bad_alloc &) {
            return false;
        }
        return !failure;
    }

    bool complete() const { return m_complete; }
    Json takeRoot() { return std::move(m_root); }

    Expected<Json, ParseError> run()
    {
        for (;;) {
            yaml_event_t ev;
            if (!yaml_parser_parse(&m_parser, &ev))
                return unexpected(libyamlError());
            std::optional<Failure> failure;
            bool done = false;
            try {
                done = handle(ev, failure);
            } catch (const std::bad_alloc &) {
                failure = Failure{ev.start_mark, "out of memory"};
            }
            if (ev.type == YAML_SCALAR_EVENT && ev.data.scalar.value)
                zeroBytes(ev.data.scalar.value, ev.data.scalar.length);
            yaml_event_delete(&ev);
            if (failure)
                return unexpected(makeError(failure->mark.line, failure->mark.column, failure->problem));
            if (done)
                return std::move(m_root);
        }
    }

    // The characters in the text when libyaml's reader takes every one of
    // them: well-formed UTF-8 of tab, line breaks and printable characters.
    static std::optional<std::size_t> readerCharacters(const unsigned char *s, std::size_t size);

private:
    void deleteParser()
    {
        if (m_preloaded) {
            // libyaml's own buffers were never written; it frees them itself.
            zeroBytes(m_preloaded.get(), m_preloadedSize);
            m_parser.buffer = m_ownBuffer;
        }
        // A subscription's passwords and ids pass through every one of these
        // buffers; libyaml frees them as they are.
        for (yaml_token_t *t = m_parser.tokens.head; t && t != m_parser.tokens.tail; ++t)
            if (t->type == YAML_SCALAR_TOKEN && t->data.scalar.value)
                zeroBytes(t->data.scalar.value, t->data.scalar.length);
        if (m_parser.buffer.start && !m_preloaded)
            zeroBytes(m_parser.buffer.start, std::size_t(m_parser.buffer.end - m_parser.buffer.start));
        if (m_parser.raw_buffer.start && !m_preloaded)
            zeroBytes(m_parser.raw_buffer.start, std::size_t(m_parser.raw_buffer.end - m_parser.raw_buffer.start));
        yaml_parser_delete(&m_parser);
    }

    // Returns true once the first document is complete: later documents are
    // not read at all, so their content and even their errors do not matter.
    bool handle(const yaml_event_t &ev, std::optional<Failure> &failure)
    {
        switch (ev.type) {
        case YAML_STREAM_END_EVENT:
        case YAML_DOCUMENT_END_EVENT:
            return true;
        case YAML_SCALAR_EVENT: {
            const auto &sc = ev.data.scalar;
            const std::string_view raw(reinterpret_cast<const char *>(sc.value), sc.length);
            const char *tag = reinterpret_cast<const char *>(sc.tag);
            if (!count(1, ev, failure))
                return false;
            m_bytes += raw.size();
            const bool mergeKey = sc.style == YAML_PLAIN_SCALAR_STYLE && raw == "<<"
                                  && (!tag || std::string_view(tag) == kMergeTag);
            // Most scalars are plain keys: a key's text is what was written, so
            // it needs no resolving.
            if (!sc.anchor && !tag && m_depth != 0 && top().isMap && !top().haveKey) {
                Frame &top = this->top();
                top.key.assign(raw);
                top.keyIsMerge = mergeKey;
                top.haveKey = true;
                return false;
            }
            // Most of the rest are untagged values in a list or under a map's
            // ordinary key: they go straight in.
            if (!sc.anchor && !tag && m_depth != 0) {
                Frame &top = this->top();
                if (!top.isMap) {
                    top.items.push_back(untaggedValue(raw, sc.style));
                    return false;
                }
                if (!top.keyIsMerge) {
                    top.haveKey = false;
                    insertKey(top, std::move(top.key), untaggedValue(raw, sc.style));
                    return false;
                }
            }
            auto value = scalarValue(raw, sc.style, tag);
            if (!value) {
                failure = Failure{ev.start_mark, value.error()};
                return false;
            }
            if (sc.anchor)
                m_anchors[reinterpret_cast<const char *>(sc.anchor)] =
                    Anchor{*value, 1, raw.size(), std::string(raw), true, 0};
            deliver(std::move(*value), 0, raw, true, mergeKey, ev.start_mark, failure);
            return false;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
            if (m_depth >= kMaxDepth) {
                failure = Failure{ev.start_mark, "nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
                return false;
            }
            if (!count(1, ev, failure))
                return false;
            const bool isMap = ev.type == YAML_MAPPING_START_EVENT;
            const auto *anchor = isMap ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor;
            if (m_depth == m_stack.size())
                m_stack.emplace_back();
            Frame &f = m_stack[m_depth++];
            f.isMap = isMap;
            f.haveKey = false;
            f.keyIsMerge = false;
            f.height = 1;
            if (!f.index.empty())
                f.index.clear();
            if (anchor)
                f.anchor = reinterpret_cast<const char *>(anchor);
            else
                f.anchor.clear();
            f.nodesAtStart = m_nodes - 1;
            f.bytesAtStart = m_bytes;
            f.start = ev.start_mark;
            return false;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
            Frame &f = top();
            Json value = f.isMap ? finishMap(f) : finishList(f);
            if (!f.anchor.empty())
                m_anchors[f.anchor] =
                    Anchor{value, m_nodes - f.nodesAtStart, m_bytes - f.bytesAtStart, {}, false, f.height};
            const std::size_t height = f.height;
            const yaml_mark_t start = f.start;
            --m_depth;
            deliver(std::move(value), height, {}, false, false, start, failure);
            return false;
        }
        case YAML_ALIAS_EVENT: {
            const auto it = m_anchors.find(reinterpret_cast<const char *>(ev.data.alias.anchor));
            if (it == m_anchors.end()) {
                failure = Failure{ev.start_mark, "unknown anchor '"
                                                     + std::string(reinterpret_cast<const char *>(ev.data.alias.anchor))
                                                     + "'"};
                return false;
            }
            const Anchor &a = it->second;
            // An alias can put a deep value inside another deep one; the limit
            // holds for what the copy would build.
            if (m_depth + a.height > kMaxDepth) {
                failure = Failure{ev.start_mark, "nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
                return false;
            }
            // Counted before the copy, so a bomb is refused before it allocates.
            if (!countAlias(a, ev, failure))
                return false;
            deliver(Json(a.value), a.height, a.keyText, a.isScalar, false, ev.start_mark, failure);
            return false;
        }
        default:
            return false;
        }
    }

    // A node written in the text.
    bool count(std::size_t n, const yaml_event_t &ev, std::optional<Failure> &failure)
    {
        if (n > m_limits.maxNodes - std::min(m_nodes, m_limits.maxNodes)) [[unlikely]]
            return tooManyNodes(ev, failure);
        m_nodes += n;
        return true;
    }

    [[gnu::noinline]] bool tooManyNodes(const yaml_event_t &ev, std::optional<Failure> &failure) const
    {
        failure = Failure{ev.start_mark, "document holds more than " + std::to_string(m_limits.maxNodes) + " nodes"};
        return false;
    }

    // What an alias copies, against the budget of the whole text: the nodes
    // and bytes it would add, before they are allocated.
    bool countAlias(const Anchor &a, const yaml_event_t &ev, std::optional<Failure> &failure)
    {
        if (a.nodes > m_aliasNodeBudget - std::min(m_aliasNodes, m_aliasNodeBudget)
            || a.nodes > m_limits.maxNodes - std::min(m_nodes, m_limits.maxNodes)) {
            failure = Failure{ev.start_mark, "aliases expand to more than " + std::to_string(m_aliasNodeBudget)
                                                 + " nodes for a text of this size (alias bomb?)"};
            return false;
        }
        if (a.bytes > m_aliasByteBudget - std::min(m_aliasBytes, m_aliasByteBudget)) {
            failure = Failure{ev.start_mark, "aliases expand to more than " + std::to_string(m_aliasByteBudget)
                                                 + " bytes of text for a text of this size (alias bomb?)"};
            return false;
        }
        m_nodes += a.nodes;
        m_aliasNodes += a.nodes;
        m_bytes += a.bytes;
        m_aliasBytes += a.bytes;
        return true;
    }

    // allowance + perByte × the text's size, saturating at the ceiling.
    static std::size_t budgetOf(std::size_t textBytes, std::size_t perByte, std::size_t allowance,
                                std::size_t ceiling)
    {
        allowance = std::min(allowance, ceiling);
        if (perByte != 0 && textBytes > (ceiling - allowance) / perByte)
            return ceiling;
        return allowance + textBytes * perByte;
    }

    // Hands a finished value to the container it belongs in. `height` is its
    // nesting (0 for a scalar), `raw` a scalar's source text, `at` where the
    // value starts, for errors about it.
    void deliver(Json &&v, std::size_t height, std::string_view raw, bool hasRaw, bool mergeKey,
                 const yaml_mark_t &at, std::optional<Failure> &failure)
    {
        if (m_depth == 0) {
            m_root = std::move(v);
            return;
        }
        Frame &top = this->top();
        top.height = std::max(top.height, height + 1);
        if (!top.isMap) {
            top.items.push_back(std::move(v));
            return;
        }
        if (!top.haveKey) {
            top.key = keyTextOf(v, raw, hasRaw);
            top.keyIsMerge = mergeKey;
            top.haveKey = true;
            return;
        }
        top.haveKey = false;
        if (!top.keyIsMerge) {
            insertKey(top, std::move(top.key), std::move(v));
            return;
        }
        const std::size_t position = top.entries.size();
        if (v.is_object()) {
            top.merges.emplace_back(position, std::move(v));
            return;
        }
        if (v.is_array()) {
            for (const auto &item : v) {
                if (!item.is_object()) {
                    failure = Failure{at, "merge key '<<' needs a mapping or a list of mappings"};
                    return;
                }
            }
            for (auto &item : v.get_ref<Json::array_t &>())
                top.merges.emplace_back(position, std::move(item));
            return;
        }
        failure = Failure{at, "merge key '<<' needs a mapping or a list of mappings"};
    }

    static Expected<Json, std::string> scalarValue(std::string_view raw, yaml_scalar_style_t style,
                                                   const char *tag)
    {
        if (tag) {
            const std::string_view t(tag);
            if (t == "!")
                return textValue(raw);
            if (t.substr(0, kTagPrefix.size()) == kTagPrefix) {
                const std::string_view kind = t.substr(kTagPrefix.size());
                if (kind == "str")
                    return textValue(raw);
                if (kind == "null") {
                    if (isNullForm(raw))
                        return Json();
                    return unexpected(notA(raw, "!!null"));
                }
                if (kind == "bool") {
                    if (auto b = boolForm(raw))
                        return Json(*b);
                    return unexpected(notA(raw, "!!bool"));
                }
                if (kind == "int") {
                    if (!raw.empty())
                        if (auto i = parseInteger(raw))
                            return std::move(*i);
                    return unexpected(notA(raw, "64-bit !!int"));
                }
                if (kind == "float") {
                    if (auto special = parseSpecialFloat(raw))
                        return Json(*special);
                    if (isFloatForm(raw))
                        return Json(parseDouble(raw));
                    if (!raw.empty())
                        if (auto i = parseInteger(raw))
                            return Json(i->get<double>());
                    return unexpected(notA(raw, "!!float"));
                }
            }
            // Other tags (local ones, !!binary, !!timestamp) carry no meaning
            // here: the scalar resolves as if untagged.
        }
        return untaggedValue(raw, style);
    }

    static Json untaggedValue(std::string_view raw, yaml_scalar_style_t style)
    {
        if (style != YAML_PLAIN_SCALAR_STYLE)
            return textValue(raw);
        // keepsSourceText(raw), with the scalar resolved once.
        if (auto typed = resolveTyped(raw)) {
            if (typed->is_number() && numberText(*typed) != raw)
                return keptText(raw);
            return std::move(*typed);
        }
        if (isGroupedDigits(raw))
            return keptText(raw);
        return textValue(raw);
    }

    static Json keptText(std::string_view raw)
    {
        std::string text;
        text.reserve(2 * kKeptMark.size() + raw.size());
        text.append(kKeptMark).append(raw).append(kKeptMark);
        return Json(std::move(text));
    }

    ParseError libyamlError() const
    {
        std::string problem = m_parser.problem ? m_parser.problem : "unknown error";
        if (m_parser.context)
            problem += std::string(" (") + m_parser.context + ")";
        if (m_parser.error == YAML_READER_ERROR) {
            // Reader errors carry a byte offset instead of a mark.
            std::size_t line = 0, col = 0;
            const std::size_t end = std::min<std::size_t>(m_parser.problem_offset, std::size_t(m_text.size()));
            for (std::size_t i = 0; i < end; ++i) {
                if (m_text[qsizetype(i)] == '\n')
                    ++line, col = 0;
                else if ((static_cast<unsigned char>(m_text[qsizetype(i)]) & 0xC0) != 0x80)
                    ++col;
            }
            return makeError(line, col, problem);
        }
        return makeError(m_parser.problem_mark.line, m_parser.problem_mark.column, problem);
    }

    static ParseError makeError(std::size_t line0, std::size_t column0, const std::string &problem)
    {
        ParseError e;
        e.line = int(line0) + 1;
        e.column = int(column0) + 1;
        e.message = QStringLiteral("YAML error at line %1, column %2: %3")
                        .arg(e.line)
                        .arg(e.column)
                        .arg(QString::fromStdString(problem));
        return e;
    }

    // libyaml's reader decodes the text a character at a time, checks each
    // one and encodes it again into a buffer of 48 KiB, refilled as the
    // scanner goes: a seventh of its work. A text it would take whole, as
    // almost every one is, is handed to the scanner as that buffer at once,
    // with the reader told it has reached the end: the scanner sees the same
    // characters. A text the reader would refuse anywhere (not UTF-8, a
    // control character, a UTF-16 mark) goes the usual way, so its error,
    // and any error before it, is the one it always was.
    void preload()
    {
        // The reader's fields set here are those of the libyaml this was
        // checked against; any other release reads the usual way.
        if (!libyamlAsChecked())
            return;
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_text.data());
        std::size_t size = std::size_t(m_text.size());
        if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
            return;
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes += 3, size -= 3;
        const auto characters = readerCharacters(bytes, size);
        if (!characters)
            return;
        // The text, the end mark the reader puts after it, and zeroes for the
        // scanner's look-ahead past that mark.
        constexpr std::size_t kTail = 8;
        // Without room for the copy the text goes the usual way.
        m_preloaded.reset(new (std::nothrow) unsigned char[size + kTail]);
        if (!m_preloaded)
            return;
        m_preloadedSize = size + kTail;
        if (size)
            std::memcpy(m_preloaded.get(), bytes, size);
        std::memset(m_preloaded.get() + size, 0, kTail);
        m_ownBuffer = m_parser.buffer;
        m_parser.buffer.start = m_preloaded.get();
        m_parser.buffer.pointer = m_preloaded.get();
        m_parser.buffer.last = m_preloaded.get() + size + 1;
        m_parser.buffer.end = m_preloaded.get() + m_preloadedSize;
        m_parser.unread = *characters + 1;
        m_parser.encoding = YAML_UTF8_ENCODING;
        m_parser.offset = std::size_t(m_text.size());
        m_parser.eof = 1;
        m_parser.raw_buffer.pointer = m_parser.raw_buffer.last = m_parser.raw_buffer.start;
    }

    QByteArrayView m_text;
    yaml_parser_t m_parser{};
    std::unique_ptr<unsigned char[]> m_preloaded;
    std::size_t m_preloadedSize = 0;
    decltype(yaml_parser_t::buffer) m_ownBuffer{};
    bool m_libyaml = false;
    bool m_complete = false;
    Frame &top() { return m_stack[m_depth - 1]; }

    // Frames below m_depth are open; those above it wait, empty, with the
    // room their last container needed.
    std::vector<Frame> m_stack;
    std::size_t m_depth = 0;
    std::unordered_map<std::string, Anchor> m_anchors;
    ParseLimits m_limits;
    std::size_t m_nodes = 0;       // written and copied
    std::size_t m_aliasNodes = 0;  // copied by aliases
    std::size_t m_bytes = 0;       // scalar text, written and copied
    std::size_t m_aliasBytes = 0;  // scalar text copied by aliases
    std::size_t m_aliasNodeBudget = 0;
    std::size_t m_aliasByteBudget = 0;
    Json m_root;
};

std::optional<std::size_t> Reader::readerCharacters(const unsigned char *s, std::size_t size)
{
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < size) {
        // Printable ASCII sixteen bytes at a time; the bytes before the
        // first other one are taken, and that one is looked at alone.
        if (size - i >= 16) {
            Bytes16 v;
            std::memcpy(&v, s + i, 16);
            const auto other = (v < 0x20) | (v > 0x7E);
            std::uint64_t halves[2];
            std::memcpy(halves, &other, 16);
            const std::size_t clean = halves[0] ? std::size_t(std::countr_zero(halves[0])) / 8
                                      : halves[1] ? 8 + std::size_t(std::countr_zero(halves[1])) / 8
                                                  : 16;
            i += clean;
            characters += clean;
            if (clean == 16)
                continue;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return std::nullopt;
            ++i;
            ++characters;
            continue;
        }
        std::size_t width = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
            width = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            width = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            width = 4, cp = c & 0x07;
        else
            return std::nullopt;
        if (width > size - i)
            return std::nullopt;
        for (std::size_t k = 1; k < width; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (width == 3 && cp < 0x800) || (width == 4 && cp < 0x10000);
        const bool allowed = cp == 0x85 || (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
                             || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (overlong || !allowed)
            return std::nullopt;
        i += width;
        ++characters;
    }
    return characters;
}

// The subset scan's events, as the reader takes libyaml's.
class SubsetEvents
{
public:
    explicit SubsetEvents(Reader &reader) : m_reader(reader) {}

    bool open(bool isMap)
    {
        yaml_event_t ev{};
        ev.type = isMap ? YAML_MAPPING_START_EVENT : YAML_SEQUENCE_START_EVENT;
        return m_reader.feed(ev);
    }

    bool close(bool isMap)
    {
        yaml_event_t ev{};
        ev.type = isMap ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
        return m_reader.feed(ev);
    }

    bool scalar(std::string_view text, SubsetStyle style)
    {
        static const yaml_char_t empty[1] = {0};
        yaml_event_t ev{};
        ev.type = YAML_SCALAR_EVENT;
        // The reader only reads the value.
        ev.data.scalar.value = text.empty() ? const_cast<yaml_char_t *>(empty)
                                            : reinterpret_cast<yaml_char_t *>(const_cast<char *>(text.data()));
        ev.data.scalar.length = text.size();
        ev.data.scalar.plain_implicit = style == SubsetStyle::plain;
        ev.data.scalar.quoted_implicit = style != SubsetStyle::plain;
        ev.data.scalar.style = style == SubsetStyle::plain          ? YAML_PLAIN_SCALAR_STYLE
                               : style == SubsetStyle::singleQuoted ? YAML_SINGLE_QUOTED_SCALAR_STYLE
                                                                    : YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        return m_reader.feed(ev);
    }

    bool end()
    {
        yaml_event_t ev{};
        ev.type = YAML_DOCUMENT_END_EVENT;
        return m_reader.feed(ev);
    }

private:
    Reader &m_reader;
};

// ---------------------------------------------------------------------------
// Writer. libyaml's emitter writes every character beyond U+FFFF (emoji, the
// flags in node names) as a \U escape, so the text is composed here.

// Length of the UTF-8 sequence at s[i] when it is valid and printable in YAML
// without escaping; 0 when it must be escaped in a double-quoted scalar.
std::size_t printableAt(std::string_view s, std::size_t i, char32_t &cp)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len = 0;
    if (c < 0x80) {
        cp = c;
        len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        cp = c & 0x1F;
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        cp = c & 0x0F;
        len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
        cp = c & 0x07;
        len = 4;
    } else {
        cp = 0xFFFD;
        return 0;
    }
    if (i + len > s.size()) {
        cp = 0xFFFD;
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 0;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        return 0;
    }
    // What libyaml's reader refuses raw, or reads as a line break.
    if ((cp < 0x20) || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF
        || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

// Readers that follow YAML 1.1 (the proxy core among them) take these as
// booleans; quoting them costs nothing and keeps their meaning everywhere.
bool isYaml11Bool(std::string_view s)
{
    static const std::unordered_set<std::string_view> words = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",
                                                               "no", "No", "NO",  "on",  "On",  "ON",  "off",
                                                               "Off", "OFF"};
    return s.size() <= 3 && words.count(s);
}

bool isDigitOrUnderscore(char c)
{
    return isDigit(c) || c == '_';
}

// 0b101, 0o17, 0x1F, with "_" among the digits and the letter in either case
// (some readers take 0X1F too). Without its sign.
bool isPrefixedInteger(std::string_view body)
{
    if (body.size() < 3 || body[0] != '0')
        return false;
    const char base = char(body[1] | 0x20);
    if (base != 'b' && base != 'o' && base != 'x')
        return false;
    return std::all_of(body.begin() + 2, body.end(), [base](char c) {
        if (c == '_')
            return true;
        if (base == 'b')
            return c == '0' || c == '1';
        if (base == 'o')
            return c >= '0' && c <= '7';
        const char lower = char(c | 0x20);
        return isDigit(c) || (lower >= 'a' && lower <= 'f');
    });
}

// YAML 1.1's decimal float: digits and "_", a point, digits and "_", an
// exponent with its sign (1_000.5, 1., ., .5e+3). Without its sign.
bool isYaml11Float(std::string_view body)
{
    std::size_t i = 0;
    const std::size_t n = body.size();
    if (i < n && isDigit(body[i]))
        while (i < n && isDigitOrUnderscore(body[i]))
            ++i;
    if (i == n || body[i] != '.')
        return false;
    ++i;
    while (i < n && isDigitOrUnderscore(body[i]))
        ++i;
    if (i < n && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i == n || (body[i] != '-' && body[i] != '+'))
            return false;
        ++i;
        const std::size_t digits = i;
        while (i < n && isDigit(body[i]))
            ++i;
        if (i == digits)
            return false;
    }
    return i == n;
}

// Base 60: 1:20 is 80, 1:20.5 is 80.5; an integer does not start with 0, a
// float may. Without its sign.
bool isSexagesimal(std::string_view body)
{
    const std::size_t n = body.size();
    if (n == 0 || !isDigit(body[0]))
        return false;
    std::size_t i = 0;
    while (i < n && isDigitOrUnderscore(body[i]))
        ++i;
    std::size_t parts = 0;
    while (i < n && body[i] == ':') {
        ++i;
        // [0-5]?[0-9]
        if (i + 1 < n && body[i] >= '0' && body[i] <= '5' && isDigit(body[i + 1]))
            i += 2;
        else if (i < n && isDigit(body[i]))
            ++i;
        else
            return false;
        ++parts;
    }
    if (parts == 0)
        return false;
    if (i == n)
        return body[0] != '0';
    if (body[i] != '.')
        return false;
    ++i;
    while (i < n && isDigitOrUnderscore(body[i]))
        ++i;
    return i == n;
}

// YAML 1.1's timestamp: 2001-12-14, or a date with one- or two-digit month
// and day, "T", "t" or blanks, a time, a fraction and a zone after blanks or
// none (2001-12-14t21:59:43.10-05:00, 2001-12-14 21:59:43.10 -5).
bool isYaml11Timestamp(std::string_view s)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    const auto digits = [&](std::size_t least, std::size_t most) {
        const std::size_t start = i;
        while (i < n && i - start < most && isDigit(s[i]))
            ++i;
        return i - start >= least;
    };
    const auto blanks = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    const auto take = [&](char c) {
        if (i == n || s[i] != c)
            return false;
        ++i;
        return true;
    };
    if (!digits(4, 4) || !take('-'))
        return false;
    const std::size_t month = i;
    if (!digits(1, 2))
        return false;
    const bool twoDigitMonth = i - month == 2;
    if (!take('-'))
        return false;
    const std::size_t day = i;
    if (!digits(1, 2))
        return false;
    if (i == n)
        return twoDigitMonth && i - day == 2;
    if (s[i] == 'T' || s[i] == 't') {
        ++i;
    } else {
        const std::size_t before = i;
        blanks();
        if (i == before)
            return false;
    }
    if (!digits(1, 2) || !take(':') || !digits(2, 2) || !take(':') || !digits(2, 2))
        return false;
    if (take('.'))
        digits(0, n);
    if (i == n)
        return true;
    blanks();
    if (take('Z'))
        return i == n;
    if (!take('-') && !take('+'))
        return false;
    if (!digits(1, 2))
        return false;
    if (take(':') && !digits(2, 2))
        return false;
    return i == n;
}

// Plain text that a YAML 1.1 reader (PyYAML; the proxy core, by its own
// account) resolves to another type than the core schema does: ints of any
// length and floats with "_" (1_000, 1_000.5; readers that drop every "_"
// first take -_1 too), 0b101, base 60 (1:20), 1.1's floats (1., .), timestamps
// (2001-12-14), the merge key "<<" and the value key "=". Its booleans are
// isYaml11Bool; its nulls are the core schema's.
bool isOtherTypeInYaml11(std::string_view s)
{
    const char c = s[0];
    if (c == '<')
        return s == "<<";
    if (c == '=')
        return s.size() == 1;
    if (!(isDigit(c) || c == '-' || c == '+' || c == '.'))
        return false;
    const std::string_view body = (c == '-' || c == '+') ? s.substr(1) : s;
    if (body.empty())
        return false;
    // Decimal digits and "_", of any length: past 64 bits the core schema
    // keeps them text, a 1.1 reader still takes a number.
    if (isDigit(body[0]) && std::all_of(body.begin(), body.end(), isDigitOrUnderscore))
        return true;
    if (s.find('_') != std::string_view::npos) {
        std::string digits(s);
        digits.erase(std::remove(digits.begin(), digits.end(), '_'), digits.end());
        if (const auto typed = resolveTyped(digits); typed && typed->is_number())
            return true;
    }
    return isPrefixedInteger(body) || isYaml11Float(body) || isSexagesimal(body) || isYaml11Timestamp(s);
}

// Whether a string must be quoted to read back as itself, to the core schema
// and to a YAML 1.1 reader. Quoting always uses double quotes: they carry
// every character, escaped where YAML needs it.
bool needsQuotes(std::string_view s)
{
    if (s.empty())
        return true;
    // One pass: every character printable, and no ": " or " #" inside, which
    // would end a plain scalar early. Most text is printable ASCII, which
    // needs no decoding.
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        if (const auto c = static_cast<unsigned char>(s[i]); c >= 0x20 && c < 0x7F) {
            if ((c == ':' || c == ' ') && i + 1 < n && s[i + 1] == (c == ':' ? ' ' : '#'))
                return true;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = printableAt(s, i, cp);
        if (len == 0)
            return true;
        i += len;
    }
    switch (s.front()) {
    case ',': case '[': case ']': case '{': case '}': case '#': case '&': case '*': case '!': case '|': case '>':
    case '\'': case '"': case '%': case '@': case '`': case ' ':
        return true;
    case '-': case '?': case ':':
        if (n == 1 || s[1] == ' ')
            return true;
        break;
    default:
        break;
    }
    if (n >= 3 && ((s[0] == '-' && s[1] == '-' && s[2] == '-') || (s[0] == '.' && s[1] == '.' && s[2] == '.')))
        return true;
    if (s.back() == ' ' || s.back() == ':')
        return true;
    return resolveTyped(s) || isYaml11Bool(s) || isOtherTypeInYaml11(s);
}

// The text is passwords and ids of a whole subscription: every buffer it
// outgrew is zeroed as it goes, and the last one is handed over as it is, not
// copied (the caller holds the one copy and wipes it).
class OutText
{
public:
    OutText() = default;
    OutText(const OutText &) = delete;
    OutText &operator=(const OutText &) = delete;
    ~OutText() { zeroBytes(m_text); }

    std::size_t size() const { return m_text.size(); }
    OutText &operator+=(char c)
    {
        room(1);
        m_text.push_back(c);
        return *this;
    }
    OutText &operator+=(std::string_view s)
    {
        append(s.data(), s.size());
        return *this;
    }
    void append(const char *data, std::size_t size)
    {
        room(size);
        m_text.append(data, size);
    }
    void append(std::size_t count, char c)
    {
        room(count);
        m_text.append(count, c);
    }
    void insert(std::size_t at, std::string_view s)
    {
        room(s.size());
        m_text.insert(at, s);
    }
    std::string take() { return std::exchange(m_text, std::string()); }

private:
    void room(std::size_t more)
    {
        if (m_text.capacity() - m_text.size() < more) [[unlikely]]
            grow(more);
    }

    [[gnu::noinline]] void grow(std::size_t more)
    {
        std::string grown;
        grown.reserve(std::max(m_text.capacity() * 2, m_text.size() + more));
        grown.append(m_text);
        zeroBytes(m_text);
        m_text.swap(grown);
    }

    std::string m_text;
};

class Writer
{
public:
    explicit Writer(WriteOptions options = {}) : m_options(options) {}
    std::string take() { return m_out.take(); }

    void document(const Json &v)
    {
        if (isBlock(v))
            block(v, 0, false);
        else {
            scalar(v, false);
            m_out += '\n';
        }
    }

private:
    static bool isBlock(const Json &v) { return (v.is_object() || v.is_array()) && !v.empty(); }

    void indent(std::size_t n) { m_out.append(n, ' '); }

    // Writes a non-empty map or list whose first line starts at the current
    // position when inlineFirst (after "- "), else at the indent.
    void block(const Json &v, std::size_t at, bool inlineFirst)
    {
        bool first = true;
        if (v.is_object()) {
            for (const auto &[key, value] : v.get_ref<const Json::object_t &>()) {
                if (!(first && inlineFirst))
                    indent(at);
                first = false;
                const std::size_t keyStart = m_out.size();
                string(key, true);
                // libyaml takes an implicit key only when it spans under 1024
                // characters; longer keys need the explicit "? " form.
                if (m_out.size() - keyStart > 1000) {
                    m_out.insert(keyStart, "? ");
                    m_out += '\n';
                    indent(at);
                }
                m_out += ':';
                if (isBlock(value)) {
                    m_out += '\n';
                    block(value, at + 2, false);
                } else {
                    m_out += ' ';
                    scalar(value, false);
                    m_out += '\n';
                }
            }
            return;
        }
        for (const auto &item : v) {
            if (!(first && inlineFirst))
                indent(at);
            first = false;
            m_out += "- ";
            if (isBlock(item)) {
                block(item, at + 2, true);
            } else {
                scalar(item, false);
                m_out += '\n';
            }
        }
    }

    void scalar(const Json &v, bool isKey)
    {
        switch (v.type()) {
        case Json::value_t::null:
            m_out += "null";
            return;
        case Json::value_t::boolean:
            m_out += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            number(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            number(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            floating(v.get<double>());
            return;
        case Json::value_t::string:
            string(v.get_ref<const std::string &>(), isKey);
            return;
        case Json::value_t::object:
            m_out += "{}";
            return;
        case Json::value_t::array:
            m_out += "[]";
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            m_out += "null";
            return;
        }
    }

    template <typename Int>
    void number(Int i)
    {
        m_out += numberText(Json(i));
    }

    void floating(double d) { m_out += numberText(Json(d)); }

    // Keys repeat (every line has a name, a type, a server): the answer for
    // the last few keys is kept rather than worked out for each.
    bool keyNeedsQuotes(std::string_view key)
    {
        if (key.empty() || key.size() > 32)
            return needsQuotes(key);
        KeyAnswer &slot = m_keyAnswers[(key.size() * 31 + static_cast<unsigned char>(key.front())
                                        + static_cast<unsigned char>(key.back()))
                                       % m_keyAnswers.size()];
        if (slot.key != key) {
            slot.key.assign(key);
            slot.quoted = needsQuotes(key);
        }
        return slot.quoted;
    }

    void string(std::string_view s, bool isKey)
    {
        if (isKey) {
            if (keyNeedsQuotes(s))
                doubleQuoted(s);
            else
                m_out += s;
            return;
        }
        if (!s.empty() && s[0] == kKeptMark[0]) [[unlikely]] {
            if (const auto source = keptSource(s)) {
                m_out += *source;
                return;
            }
            if (const auto escaped = escapedText(s))
                s = *escaped;
        }
        if (m_options.quoteAllStrings || needsQuotes(s))
            doubleQuoted(s);
        else
            m_out += s;
    }

    static bool isPlainAscii(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F && c != '"' && c != '\\';
    }

    void doubleQuoted(std::string_view s)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        m_out += '"';
        for (std::size_t i = 0; i < s.size();) {
            // Most text is printable ASCII with nothing to escape: copied a
            // run at a time, not decoded.
            std::size_t run = i;
            while (run < s.size() && isPlainAscii(s[run]))
                ++run;
            if (run > i) {
                m_out.append(s.data() + i, run - i);
                i = run;
                continue;
            }
            char32_t cp = 0;
            const std::size_t len = printableAt(s, i, cp);
            if (len > 0) {
                if (s[i] == '"' || s[i] == '\\')
                    m_out += '\\';
                m_out.append(s.data() + i, len);
                i += len;
                continue;
            }
            // An invalid byte cannot be carried by YAML text at all; it becomes
            // U+FFFD and the rest of the string stays intact.
            if (cp == 0xFFFD) {
                m_out += "\\uFFFD";
                ++i;
                continue;
            }
            i += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
            switch (cp) {
            case 0x00: m_out += "\\0"; continue;
            case 0x07: m_out += "\\a"; continue;
            case 0x08: m_out += "\\b"; continue;
            case 0x09: m_out += "\\t"; continue;
            case 0x0A: m_out += "\\n"; continue;
            case 0x0B: m_out += "\\v"; continue;
            case 0x0C: m_out += "\\f"; continue;
            case 0x0D: m_out += "\\r"; continue;
            case 0x1B: m_out += "\\e"; continue;
            case 0x2028: m_out += "\\L"; continue;
            case 0x2029: m_out += "\\P"; continue;
            default: break;
            }
            if (cp <= 0xFF) {
                m_out += "\\x";
                m_out += hex[cp >> 4];
                m_out += hex[cp & 0xF];
            } else {
                m_out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    m_out += hex[(cp >> shift) & 0xF];
            }
        }
        m_out += '"';
    }

    struct KeyAnswer
    {
        std::string key;
        bool quoted = false;
    };

    WriteOptions m_options;
    std::array<KeyAnswer, 32> m_keyAnswers;
    OutText m_out;
};

} // namespace

bool isKeptText(const Json &value)
{
    return keptSource(value).has_value();
}

std::optional<std::string> sourceText(const Json &value)
{
    if (const auto source = keptSource(value))
        return std::string(*source);
    return std::nullopt;
}

Json plainValue(const Json &value)
{
    const auto source = keptSource(value);
    if (!source) {
        if (value.is_string())
            if (const auto escaped = escapedText(value.get_ref<const std::string &>()))
                return Json(*escaped);
        return value;
    }
    if (auto typed = resolveTyped(*source))
        return std::move(*typed);
    return Json(*source);
}

std::optional<Json> numberOf(const Json &value)
{
    if (value.is_number())
        return value;
    Json plain = plainValue(value);
    if (plain.is_number())
        return plain;
    return std::nullopt;
}

Json withPlainValues(Json value)
{
    if (value.is_object() || value.is_array()) {
        for (auto &item : value)
            item = withPlainValues(std::move(item));
        return value;
    }
    return plainValue(value);
}

std::optional<std::string> textOf(const Json &value)
{
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (const auto source = keptSource(std::string_view(text)))
            return std::string(*source);
        if (const auto escaped = escapedText(text))
            return std::string(*escaped);
        return text;
    }
    if (value.is_number())
        return numberText(value);
    return std::nullopt;
}

Expected<Json, ParseError> parse(QByteArrayView text)
{
    return parse(text, ParseLimits{});
}

std::optional<Json> readSubset(QByteArrayView text, const ParseLimits &limits)
{
    const auto size = std::size_t(text.size());
    if (size == 0 || !libyamlAsChecked()
        || !Reader::readerCharacters(reinterpret_cast<const unsigned char *>(text.data()), size))
        return std::nullopt;
    Reader reader(text, limits, Reader::Events{});
    SubsetEvents events(reader);
    SubsetScanner<SubsetEvents> scan(std::string_view(text.data(), size), events);
    if (!scan.run() || !reader.complete())
        return std::nullopt;
    return reader.takeRoot();
}

Expected<Json, ParseError> readWithLibyaml(QByteArrayView text, const ParseLimits &limits)
{
    Reader reader(text, limits);
    return reader.run();
}

Expected<Json, ParseError> parse(QByteArrayView text, const ParseLimits &limits)
{
    if (auto value = readSubset(text, limits))
        return std::move(*value);
    return readWithLibyaml(text, limits);
}

std::string write(const Json &value)
{
    return write(value, WriteOptions{});
}

std::string write(const Json &value, const WriteOptions &options)
{
    Writer writer(options);
    writer.document(value);
    return writer.take();
}

std::string toYamlText(const Json &value)
{
    WriteOptions options;
    options.quoteAllStrings = true;
    return write(value, options);
}

} // namespace bw::yaml
