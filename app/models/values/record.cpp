/*
 * Turns doubles, durations, times and Json trees into log text, and compares and hashes Json
 * values. The templates in record.h end here: TextForm calls the text functions, deepEqual calls
 * jsonDeepEqual and Hasher calls the hash functions. Json trees are walked by recursion, down to
 * leaves that go to doubleText or Hasher. Whatever jsonDeepEqual treats as equal must also hash
 * equal in hashJson, so the two change together.
 */
#include "models/values/record.h"

#include <QTime>

#include <array>
#include <cstring>

namespace bw {

QString doubleText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    // Infinity has to leave before the exponent branch: it passes a >= 1e21, but its text has no
    // exponent to split.
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");

    // The fixed form is used only from 1e-6 up to below 1e21, and for zero, so 64 characters
    // always suffice and ec can be ignored.
    std::array<char, 64> buf{};
    const double a = std::abs(v);
    if (a >= 1e21 || (a != 0 && a < 1e-6)) {
        // Exponent form without padding: 1e+21, 1.5e-7.
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
        Q_UNUSED(ec);
        std::string s(buf.data(), end);
        const auto e = s.find('e');
        std::string mantissa = s.substr(0, e);
        char sign = s[e + 1];
        std::string digits = s.substr(e + 2);
        // to_chars pads the exponent to two digits: 1.5e-7 arrives as 1.5e-07, and "07" becomes
        // "7" here.
        while (digits.size() > 1 && digits.front() == '0')
            digits.erase(digits.begin());
        return QString::fromStdString(mantissa + 'e' + sign + digits);
    }
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    Q_UNUSED(ec);
    QString s = QString::fromLatin1(buf.data(), end - buf.data());
    // A whole value comes without a point, so 5 becomes 5.0 and can't be mistaken for an integer.
    if (!s.contains(QLatin1Char('.')))
        s += QLatin1String(".0");
    return s;
}

QString durationText(Duration d)
{
    qint64 us = d.count();
    QString s;
    // The sign comes off first, because division and remainder of a negative count would put a
    // minus in several parts. -90.5 s is -90500000 us and prints as -0:01:30.500000.
    if (us < 0) {
        s += QLatin1Char('-');
        us = -us;
    }
    const qint64 hours = us / 3'600'000'000LL;
    const qint64 minutes = us / 60'000'000LL % 60;
    const qint64 seconds = us / 1'000'000LL % 60;
    const qint64 micros = us % 1'000'000LL;
    s += QStringLiteral("%1:%2:%3.%4")
             .arg(hours)
             .arg(minutes, 2, 10, QLatin1Char('0'))
             .arg(seconds, 2, 10, QLatin1Char('0'))
             .arg(micros, 6, 10, QLatin1Char('0'));
    return s;
}

QString dateTimeText(const QDateTime &t)
{
    if (!t.isValid())
        return QStringLiteral("null");
    // QDateTime holds milliseconds, so the microsecond digits never appear.
    QString s = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // A local time gets no mark, so the text shows the UTC difference that deepEqual and the hash
    // also count.
    if (t.timeSpec() == Qt::UTC)
        s += QLatin1Char('Z');
    return s;
}

void appendJsonText(QString &out, const Json &j)
{
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += QLatin1String("null");
        return;
    case Json::value_t::boolean:
        out += j.get<bool>() ? QLatin1String("true") : QLatin1String("false");
        return;
    case Json::value_t::number_integer:
        out += QString::number(j.get<qint64>());
        return;
    case Json::value_t::number_unsigned:
        out += QString::number(j.get<quint64>());
        return;
    case Json::value_t::number_float:
        out += doubleText(j.get<double>());
        return;
    // Strings and keys go in bare, without quotes or escapes, so the result is for reading and not
    // for parsing back.
    case Json::value_t::string:
        out += QString::fromStdString(j.get_ref<const std::string &>());
        return;
    case Json::value_t::binary:
        out += QLatin1String("[binary]");
        return;
    case Json::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &e : j) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendJsonText(out, e);
        }
        out += QLatin1Char(']');
        return;
    }
    case Json::value_t::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            out += QString::fromStdString(it.key());
            out += QLatin1String(": ");
            appendJsonText(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    }
}

bool jsonDeepEqual(const Json &a, const Json &b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        // Keys are unique and the sizes match, so finding every key of a in b is enough.
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !jsonDeepEqual(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonDeepEqual(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_number_float() && b.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    // Numbers of different kinds land here and compare by value: 1 equals 1.0, and hashJson gives
    // both the same hash.
    return a == b;
}

std::size_t hashString(const QString &s)
{
    return std::size_t(::qHash(s, 0x1b873593u));
}

std::size_t hashDouble(double d)
{
    // NaN has many bit patterns but counts as equal to itself, so all share one hash.
    if (std::isnan(d))
        return 0x7ff8u;
    if (d == 0)
        d = 0; // -0.0 equals 0.0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return hashMix(0x444f55u, std::size_t(bits));
}

std::size_t hashJson(const Json &j)
{
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return kAbsentHash;
    case Json::value_t::boolean:
        return Hasher<bool>::hash(j.get<bool>());
    case Json::value_t::number_integer:
        return Hasher<qint64>::hash(j.get<qint64>());
    case Json::value_t::number_unsigned:
        return Hasher<quint64>::hash(j.get<quint64>());
    case Json::value_t::number_float:
        return Hasher<double>::hash(j.get<double>());
    case Json::value_t::string:
        return hashString(QString::fromStdString(j.get_ref<const std::string &>()));
    // Binary values all share one hash; they collide, and equality tells them apart.
    case Json::value_t::binary:
        return 0xb1u;
    case Json::value_t::array: {
        std::size_t h = 0x4c495354u;
        for (const auto &e : j)
            h = hashMix(h, hashJson(e));
        return h;
    }
    case Json::value_t::object: {
        std::size_t sum = 0;
        // Summing the entry hashes makes key order irrelevant, as in jsonDeepEqual. Arrays chain
        // through hashMix instead, because their order counts.
        for (auto it = j.begin(); it != j.end(); ++it)
            sum += hashMix(hashString(QString::fromStdString(it.key())), hashJson(it.value()));
        return hashMix(0x4d4150u + j.size(), sum);
    }
    }
    return 0;
}

} // namespace bw
