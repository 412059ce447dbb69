// The core's byte stream: split into lines at LF, CR LF or a lone CR, then
// each line decoded as a reply (and a pushed event), to what nlohmann's
// parser decodes it to. However the stream is cut into chunks, the same lines
// and errors come out, the same as one plain split gives, and so does the
// stream's end at the first line past a small cap; a message that
// decodes writes back to JSON that decodes to the same message, and its
// printed form never shows a content key.

#include "core/core_line_reader.h"
#include "core/core_messages.h"
#include "core/decode_json_adaptive.h"
#include "support/fuzz_support.h"

#include <QStringList>

#include <optional>

namespace {

using namespace bw;

struct Lines
{
    QStringList lines;
    int errors = 0;
    QString order; // "l" per line, "e" per error, "o" for a line past the cap, in arrival order
    bool operator==(const Lines &) const = default;
};

// Short enough for the fuzzer's inputs to pass it.
constexpr qsizetype kSmallCap = 16;

Lines readInChunks(const QByteArray &stream, std::uint8_t seed, std::optional<qsizetype> cap = std::nullopt)
{
    Lines out;
    CoreLineReader reader([&](const QString &line) { out.lines << line; out.order += QLatin1Char('l'); },
                          [&](const QString &) { ++out.errors; out.order += QLatin1Char('e'); });
    if (cap)
        reader.setLineCap(*cap, [&](qsizetype bytes) {
            BW_FUZZ_CHECK(bytes > *cap);
            out.order += QLatin1Char('o');
        });
    if (seed == 0) {
        reader.feed(stream);
    } else {
        // Chunk lengths from a small generator seeded by the input, 1..16 bytes,
        // so cuts fall between CR and LF and inside multi-byte characters.
        unsigned state = seed;
        qsizetype at = 0;
        while (at < stream.size()) {
            state = state * 1103515245u + 12345u;
            const qsizetype n = qMin<qsizetype>(1 + (state >> 16) % 16, stream.size() - at);
            reader.feed(stream.mid(at, n));
            at += n;
        }
    }
    reader.finish();
    BW_FUZZ_CHECK(reader.pendingBytes() == 0);
    return out;
}

// What the reader must agree with: every LF, CR LF and lone CR ends a line,
// and what follows the last terminator is a line too. With a cap, a line
// longer than it ends the stream.
Lines plainSplit(const QByteArray &stream, std::optional<qsizetype> cap = std::nullopt)
{
    Lines out;
    bool ended = false;
    const auto deliver = [&](const QByteArray &raw) {
        if (ended)
            return;
        if (cap && raw.size() > *cap) {
            out.order += QLatin1Char('o');
            ended = true;
            return;
        }
        if (firstInvalidUtf8(raw) >= 0) {
            ++out.errors;
            out.order += QLatin1Char('e');
        } else {
            out.lines << QString::fromUtf8(raw);
            out.order += QLatin1Char('l');
        }
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        const char c = stream.at(i);
        if (c != '\n' && c != '\r')
            continue;
        deliver(stream.mid(start, i - start));
        if (c == '\r' && i + 1 < stream.size() && stream.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < stream.size())
        deliver(stream.mid(start));
    return out;
}

// Every non-null "key", also inside JSON texts, shows as "***".
bool redacted(const Json &j)
{
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() == "key" ? !(it.value().is_null() || it.value() == "***") : !redacted(it.value()))
                return false;
    } else if (j.is_array()) {
        for (const Json &e : j)
            if (!redacted(e))
                return false;
    } else if (j.is_string()) {
        const Json inner = Json::parse(j.get_ref<const std::string &>(), nullptr, false);
        if (!inner.is_discarded() && (inner.is_object() || inner.is_array()))
            return redacted(inner);
    }
    return true;
}

void decodeLine(const QString &line)
{
    // Whatever the decode takes, nlohmann's parser reads to the same values,
    // number kinds and keys in order.
    const std::string utf8 = line.trimmed().toStdString();
    const Expected<Json, QString> direct = decodeJson(utf8);
    if (direct) {
        const Json generic = Json::parse(utf8, nullptr, false);
        BW_FUZZ_CHECK(!generic.is_discarded());
        BW_FUZZ_CHECK(fuzz::jsonAlike(*direct, generic, fuzz::Numbers::sameKind));
    }
    // The client decodes this way, in place for short lines, on a worker for
    // long ones.
    auto decoded = fuzz::run(decodeJsonAdaptive(line.trimmed()));
    if (!decoded || !decoded->is_object())
        return;
    auto result = fromJson<ActionResult>(*decoded);
    if (!result)
        return;
    auto again = fromJson<ActionResult>(toJson(*result));
    BW_FUZZ_CHECK(again.hasValue());
    BW_FUZZ_CHECK(*again == *result);
    BW_FUZZ_CHECK(redacted(redactedForText(result->data)));
    QString printed;
    appendText(printed, *result);
    if (result->id && result->id->isEmpty()) {
        auto event = fromJson<CoreEvent>(result->data);
        if (event) {
            auto eventAgain = fromJson<CoreEvent>(toJson(*event));
            BW_FUZZ_CHECK(eventAgain.hasValue());
            BW_FUZZ_CHECK(*eventAgain == *event);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApp();
    fuzz::Input input(data, size);
    const std::uint8_t seed = input.byte();
    const QByteArray stream = input.rest();

    const Lines whole = readInChunks(stream, 0);
    BW_FUZZ_CHECK(whole == plainSplit(stream));
    if (seed != 0)
        BW_FUZZ_CHECK(readInChunks(stream, seed) == whole);
    const Lines capped = readInChunks(stream, seed, kSmallCap);
    BW_FUZZ_CHECK(capped == plainSplit(stream, kSmallCap));
    for (const QString &line : whole.lines)
        decodeLine(line);
    return 0;
}
