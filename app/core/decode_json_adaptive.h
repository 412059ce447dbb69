#pragma once

#include "platform/expected.h"
#include "platform/json.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <string_view>

namespace bw {

// Texts of this many characters or more are decoded on a background worker:
// the core's connection and group lists run to megabytes, and parsing those
// on the UI loop would stall it.
inline constexpr qsizetype kBackgroundDecodeThreshold = 51200;

// Arrays and objects nested deeper than this are refused before parsing: a
// decoded value is copied and printed by recursive code, which a line nested
// some ten thousand levels deep runs off the stack. The core's replies are a
// few levels deep.
inline constexpr int kMaxJsonDepth = 512;

// Decodes a JSON text: in place when it is shorter than the threshold, on the
// shared background pool otherwise. A text that is not JSON, or is nested
// deeper than kMaxJsonDepth, yields a message.
QCoro::Task<Expected<Json, QString>> decodeJsonAdaptive(QString text);

// The same decoding from UTF-8, on the pool when the text has at least
// kBackgroundDecodeThreshold bytes.
QCoro::Task<Expected<Json, QString>> decodeJsonAdaptive(QByteArray utf8);

// The same decoding, in place, from UTF-8.
Expected<Json, QString> decodeJson(std::string_view utf8);

// True when a reader over RapidJSON's events might answer other than this
// decode before it parses anything: the text holds a NUL (where RapidJSON's
// stream ends) or what may be an escaped lone low surrogate (which only
// RapidJSON lets through).
bool jsonDecodeMayDisagree(std::string_view utf8);

// True when the text holds a backslash and "u" followed by D and one of C to
// F: an escape of U+DC00..U+DFFF, or text that only looks like one. RapidJSON
// takes such a lone low surrogate where this decode refuses it.
bool mayEscapeLowSurrogate(std::string_view utf8);

// A number of the JSON text, read from its characters. RapidJSON's own
// conversion at full precision reads a zero written with many decimals or a
// large negative exponent ("0.000000000000000000000000", "0e-30") as a tiny
// number that is not zero, by way of undefined behaviour, so the readers over
// its events take numbers as text (kParseNumbersAsStringsFlag) and read them
// here.
struct JsonNumber
{
    enum class Kind {
        // Beyond a double's range: left to nlohmann's parser, which judges it.
        refused,
        // An integer below zero, or "-0".
        negative,
        nonNegative,
        real,
    };
    Kind kind = Kind::refused;
    std::int64_t negative = 0;
    std::uint64_t nonNegative = 0;
    double real = 0;
};
JsonNumber readJsonNumber(std::string_view text);

// Hands a number RapidJSON gave as text to the handler as its own number
// events would have: integers within 64 bits as integers, non-negative ones
// unsigned, anything else as a double.
template <class Handler>
bool jsonNumberEvent(Handler &handler, std::string_view text)
{
    const JsonNumber number = readJsonNumber(text);
    switch (number.kind) {
    case JsonNumber::Kind::negative:
        return handler.Int64(number.negative);
    case JsonNumber::Kind::nonNegative:
        return handler.Uint64(number.nonNegative);
    case JsonNumber::Kind::real:
        return handler.Double(number.real);
    case JsonNumber::Kind::refused:
        return false;
    }
    return false;
}

// True when decodeJsonAdaptive would hand this text to the worker.
inline bool decodesInBackground(const QString &text)
{
    return text.size() >= kBackgroundDecodeThreshold;
}

} // namespace bw
