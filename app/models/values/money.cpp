/*
 * Converts JSON yuan to integer fen, and fen back to text or JSON. Integers are multiplied by 100
 * in 128-bit arithmetic, while fractions go through their decimal text and are shifted digit by
 * digit. Nonzero results get their limit check and sign in signedFen. On the way out the magnitude
 * is split into yuan and cents, and the sign is put in front.
 */
#include "models/values/money.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace bw {

namespace {

using Wide = unsigned __int128;
// Below 10^15 fen an amount's two-decimal text reads back through a JSON
// double as the same amount; no price comes anywhere near it.
constexpr Wide kFenLimit = Wide(999'999'999'999'999);

std::optional<Fen> signedFen(Wide magnitude, bool negative)
{
    // Checked before the narrowing, so the value fits qint64 and can be negated without overflow.
    if (magnitude > kFenLimit)
        return std::nullopt;
    const auto value = qint64(magnitude);
    return negative ? -value : value;
}

// The decimal text of a finite double ("999.01", "1e+21", "-0.125") as fen.
std::optional<Fen> fenFromDecimalText(const std::string &text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // The digits are collected without the point, and each fraction digit lowers the exponent:
    // "999.01" becomes 99901 with exponent -2, which the step to fen brings to 0.
    std::string digits;
    long long exponent = 0;
    bool fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (fraction)
                return std::nullopt;
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            digits.push_back(c);
            if (fraction)
                --exponent;
        } else {
            return std::nullopt;
        }
    }
    if (digits.empty())
        return std::nullopt;
    if (i < text.size()) {
        long long e = 0;
        const char *first = text.data() + i + 1;
        const char *last = text.data() + text.size();
        // std::from_chars accepts no leading plus, which "1e+21" has.
        if (first < last && *first == '+')
            ++first;
        const auto [end, ec] = std::from_chars(first, last, e);
        if (ec != std::errc() || end != last || e > 400 || e < -400)
            return std::nullopt;
        exponent += e;
    }
    // value = digits * 10^exponent yuan; fen = digits * 10^(exponent + 2).
    exponent += 2;
    // Leading zeros go so that the length checks below count significant digits only.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return Fen(0);
    digits.erase(0, first);
    Wide magnitude = 0;
    if (exponent >= 0) {
        // Twenty digits fit in 128 bits, so the multiplications cannot wrap before signedFen
        // applies the real limit.
        if (std::size_t(exponent) + digits.size() > 20)
            return std::nullopt;
        for (char c : digits)
            magnitude = magnitude * 10 + Wide(c - '0');
        for (long long k = 0; k < exponent; ++k)
            magnitude *= 10;
        return signedFen(magnitude, negative);
    }
    const std::size_t drop = std::size_t(-exponent);
    // More dropped digits than there are means less than a tenth of a fen. With equal counts keep
    // is 0 and the first digit still decides the rounding: 0.005 yuan gives 1 fen, 0.004 gives 0.
    if (drop > digits.size())
        return Fen(0);
    const std::size_t keep = digits.size() - drop;
    if (keep > 20)
        return std::nullopt;
    for (std::size_t k = 0; k < keep; ++k)
        magnitude = magnitude * 10 + Wide(digits[k] - '0');
    // Halves away from zero: the magnitude goes up from the first dropped digit 5 on.
    if (digits[keep] >= '5')
        magnitude += 1;
    return signedFen(magnitude, negative);
}

QString unsignedYuan(Wide magnitude, int decimals)
{
    const auto whole = quint64(magnitude / 100);
    const auto cents = int(magnitude % 100);
    QString out = QString::number(whole);
    if (decimals == 2)
        return out + u'.' + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    if (cents == 0)
        return out + QStringLiteral(".0");
    if (cents % 10 == 0)
        return out + u'.' + QString::number(cents / 10);
    // Padding to two digits keeps 1205 fen as "12.05" rather than "12.5".
    return out + u'.' + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
}

Wide magnitudeOf(Fen fen)
{
    // The lowest qint64 has no positive counterpart, so one is added before negating and again in
    // the wide type: -5 goes through 4 to 5.
    return fen < 0 ? Wide(-(fen + 1)) + 1 : Wide(fen);
}

QString signedYuan(Fen fen, int decimals)
{
    return (fen < 0 ? QStringLiteral("-") : QString()) + unsignedYuan(magnitudeOf(fen), decimals);
}

} // namespace

std::optional<Fen> fenFromYuanJson(const Json &value)
{
    // Tested first because is_number_integer() also accepts unsigned values, and the signed read
    // cannot hold the largest of them.
    if (value.is_number_unsigned())
        return signedFen(Wide(value.get<quint64>()) * 100, false);
    if (value.is_number_integer()) {
        const auto v = value.get<qint64>();
        return signedFen(magnitudeOf(v) * 100, v < 0);
    }
    if (!value.is_number_float())
        return std::nullopt;
    const double d = value.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (ec != std::errc())
        return std::nullopt;
    return fenFromDecimalText(std::string(buffer, end));
}

QString formatYuan(Fen fen)
{
    return QStringLiteral("¥") + signedYuan(fen, 2);
}

QString yuanLogText(Fen fen)
{
    return signedYuan(fen, 1);
}

Json yuanJson(Fen fen)
{
    // Parsing the text yields a JSON number, not a string.
    return Json::parse(signedYuan(fen, 2).toStdString());
}

} // namespace bw
