#pragma once

// Value records.
//
// A record is a plain struct: default member initialisers carry its defaults,
// equality is `= default` and one BOOST_DESCRIBE_STRUCT line lists its fields
// in declaration order. From that list this header derives, for every record:
//
//   toText(r)      "Name(field: value, ...)", the form log lines use
//   hashValue(r)   a deep hash over the kind and every field
//   valueEquals(a, b)  equality across types: records of different kinds
//                  (VM2<int, String> and VM2<double, String>) are unequal
//
// and record_json.h adds the lenient JSON reader and the writer.
//
// Copies and collections. A record is a value: a copy is a value copy, and a
// changed copy is a copy followed by assignments to the changed fields
//     auto next = profile;  next.label = "Home";
// Fields not assigned keep their value (an argument "left out"); an optional
// field is cleared by assigning std::nullopt ("given as absent"), which is the
// only way a field becomes absent. Qt containers are implicitly shared, so a
// copy shares its collections with the original until one side writes, and a
// write through a copy never reaches the record it came from: a const record
// hands out its collections as read-only views, without copying them.
//
// Equality. Defaulted == is deep for QList (in order), QSet, QHash and QMap
// (order-independent). Two field types need more than their own ==: bw::Json
// (its objects keep key order, but two objects with the same entries in another
// order are equal) and QDateTime (the same instant is unequal when one side is
// UTC and the other local time). A record holding either declares no
// operator== of its own and follows its describe line with
//     BW_DEEP_EQUALITY(R)
// (after it, because the field list must be known where == is defined).
//
// Text form. Specialise bw::TextForm<R> for a record that prints differently
// (a password shown as ***).
//
// Generic records describe themselves inside the class template
// (BOOST_DESCRIBE_CLASS(R, (), (fields...), (), ())), define a templated
// operator== that calls recordEquals, and specialise bw::RecordName so their
// kind carries the type arguments ("VM2<int, String>"); see view_tuples.h.
//
// Nothing may ask about a record before its describe line (an in-class friend
// that hashes or prints it, say): the compiler remembers that the type was not
// a Record at that point.
//
// Records live in namespace bw, where the qHash below is found for them.

#include "models/values/enum_support.h"
#include "models/values/number.h"
#include "platform/duration.h"
#include "platform/json.h"

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <charconv>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace bw {

template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class T>
using RecordFields = boost::describe::describe_members<T, boost::describe::mod_public>;

// A callback held by a record. Callbacks compare and hash by identity: two
// records equal only when they hold the very same callback object.
template <class Sig>
class Callback
{
public:
    Callback() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Callback> && std::is_constructible_v<std::function<Sig>, F>)
    Callback(F f) : m_fn(std::make_shared<std::function<Sig>>(std::move(f)))
    {
    }

    explicit operator bool() const { return m_fn && *m_fn; }
    template <class... A>
    decltype(auto) operator()(A &&...args) const
    {
        return (*m_fn)(std::forward<A>(args)...);
    }
    const void *identity() const { return m_fn.get(); }

    friend bool operator==(const Callback &a, const Callback &b) { return a.m_fn == b.m_fn; }

private:
    std::shared_ptr<std::function<Sig>> m_fn;
};

template <class T>
struct IsCallback : std::false_type
{
};
template <class Sig>
struct IsCallback<Callback<Sig>> : std::true_type
{
};

// ---------------------------------------------------------------------------
// Type words, for the names of generic records.

template <class T>
struct TypeWord;

template <class T>
QString typeWord()
{
    return TypeWord<T>::text();
}

// The kind name of a record; generic records specialise it.
template <class T>
struct RecordName
{
    static QString text() { return toQString(typeName<T>); }
};

template <class T>
QString recordName()
{
    return RecordName<T>::text();
}

// "VM2<int, String>": a generic name followed by its type arguments.
template <class... A>
QString genericName(const char *name)
{
    QString s = QString::fromLatin1(name) + QLatin1Char('<');
    bool first = true;
    ((s += (first ? QString() : QStringLiteral(", ")) + typeWord<A>(), first = false), ...);
    return s + QLatin1Char('>');
}

template <std::integral T>
struct TypeWord<T>
{
    static QString text() { return QStringLiteral("int"); }
};
template <>
struct TypeWord<bool>
{
    static QString text() { return QStringLiteral("bool"); }
};
template <std::floating_point T>
struct TypeWord<T>
{
    static QString text() { return QStringLiteral("double"); }
};
template <>
struct TypeWord<Number>
{
    static QString text() { return QStringLiteral("num"); }
};
template <>
struct TypeWord<QString>
{
    static QString text() { return QStringLiteral("String"); }
};
template <>
struct TypeWord<Json>
{
    static QString text() { return QStringLiteral("dynamic"); }
};
template <>
struct TypeWord<Duration>
{
    static QString text() { return QStringLiteral("Duration"); }
};
template <>
struct TypeWord<QDateTime>
{
    static QString text() { return QStringLiteral("DateTime"); }
};
template <DescribedEnum T>
struct TypeWord<T>
{
    static QString text() { return toQString(typeName<T>); }
};
template <Record T>
struct TypeWord<T>
{
    static QString text() { return recordName<T>(); }
};
template <class T>
struct TypeWord<std::optional<T>>
{
    static QString text() { return typeWord<T>() + QLatin1Char('?'); }
};
template <class T>
struct TypeWord<QList<T>>
{
    static QString text() { return QStringLiteral("List<") + typeWord<T>() + QLatin1Char('>'); }
};
template <class T>
struct TypeWord<QSet<T>>
{
    static QString text() { return QStringLiteral("Set<") + typeWord<T>() + QLatin1Char('>'); }
};
template <class K, class V>
struct TypeWord<QHash<K, V>>
{
    static QString text() { return genericName<K, V>("Map"); }
};
template <class K, class V>
struct TypeWord<QMap<K, V>>
{
    static QString text() { return genericName<K, V>("Map"); }
};

// ---------------------------------------------------------------------------
// Text form.

template <class T>
struct TextForm;

template <class T>
void appendText(QString &out, const T &value)
{
    TextForm<T>::append(out, value);
}

template <class T>
QString toText(const T &value)
{
    QString s;
    appendText(s, value);
    return s;
}

// Shortest text that reads back as the same double, always with a point or an
// exponent: 1.0, 0.1, 1e+21, 1e-7, Infinity, NaN.
QString doubleText(double v);
// 0:00:03.000000
QString durationText(Duration d);
// 2024-01-01 08:00:00.000, with the microseconds when not zero, Z when UTC.
QString dateTimeText(const QDateTime &t);
void appendJsonText(QString &out, const Json &j);

template <>
struct TextForm<QString>
{
    static void append(QString &out, const QString &v) { out += v; }
};
template <>
struct TextForm<bool>
{
    static void append(QString &out, bool v) { out += v ? QLatin1String("true") : QLatin1String("false"); }
};
template <std::integral T>
struct TextForm<T>
{
    static void append(QString &out, T v) { out += QString::number(v); }
};
template <std::floating_point T>
struct TextForm<T>
{
    static void append(QString &out, T v) { out += doubleText(double(v)); }
};
template <>
struct TextForm<Number>
{
    static void append(QString &out, const Number &v)
    {
        out += v.isInteger() ? QString::number(v.toInt()) : doubleText(v.toDouble());
    }
};
template <>
struct TextForm<Duration>
{
    static void append(QString &out, Duration v) { out += durationText(v); }
};
template <>
struct TextForm<QDateTime>
{
    static void append(QString &out, const QDateTime &v) { out += dateTimeText(v); }
};
template <>
struct TextForm<Json>
{
    static void append(QString &out, const Json &v) { appendJsonText(out, v); }
};
template <DescribedEnum T>
struct TextForm<T>
{
    static void append(QString &out, T v) { out += enumText(v); }
};
template <class Sig>
struct TextForm<Callback<Sig>>
{
    static void append(QString &out, const Callback<Sig> &v)
    {
        out += v ? QLatin1String("Closure") : QLatin1String("null");
    }
};
template <class T>
struct TextForm<std::optional<T>>
{
    static void append(QString &out, const std::optional<T> &v)
    {
        if (v)
            appendText(out, *v);
        else
            out += QLatin1String("null");
    }
};

namespace detail {
template <class C>
void appendSequence(QString &out, const C &c, QChar open, QChar close)
{
    out += open;
    bool first = true;
    for (const auto &e : c) {
        if (!first)
            out += QLatin1String(", ");
        first = false;
        appendText(out, e);
    }
    out += close;
}
template <class M>
void appendMap(QString &out, const M &m)
{
    out += QLatin1Char('{');
    bool first = true;
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        if (!first)
            out += QLatin1String(", ");
        first = false;
        appendText(out, it.key());
        out += QLatin1String(": ");
        appendText(out, it.value());
    }
    out += QLatin1Char('}');
}
} // namespace detail

template <class T>
struct TextForm<QList<T>>
{
    static void append(QString &out, const QList<T> &v) { detail::appendSequence(out, v, u'[', u']'); }
};
template <class T>
struct TextForm<QSet<T>>
{
    static void append(QString &out, const QSet<T> &v) { detail::appendSequence(out, v, u'{', u'}'); }
};
template <class K, class V>
struct TextForm<QHash<K, V>>
{
    static void append(QString &out, const QHash<K, V> &v) { detail::appendMap(out, v); }
};
template <class K, class V>
struct TextForm<QMap<K, V>>
{
    static void append(QString &out, const QMap<K, V> &v) { detail::appendMap(out, v); }
};

// The record's fields in declaration order, each as "name: value".
template <Record T>
void appendFields(QString &out, const T &r)
{
    bool first = true;
    boost::mp11::mp_for_each<RecordFields<T>>([&](auto D) {
        if (!first)
            out += QLatin1String(", ");
        first = false;
        out += QLatin1String(D.name);
        out += QLatin1String(": ");
        appendText(out, r.*D.pointer);
    });
}

template <Record T>
struct TextForm<T>
{
    static void append(QString &out, const T &r)
    {
        out += recordName<T>();
        out += QLatin1Char('(');
        appendFields(out, r);
        out += QLatin1Char(')');
    }
};

// ---------------------------------------------------------------------------
// Deep equality (for records that hold Json or QDateTime; see above).

bool jsonDeepEqual(const Json &a, const Json &b);

template <class T>
bool deepEqual(const T &a, const T &b);

namespace detail {
template <class M>
bool mapsDeepEqual(const M &a, const M &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        auto other = b.constFind(it.key());
        if (other == b.cend() || !deepEqual(it.value(), other.value()))
            return false;
    }
    return true;
}
} // namespace detail

template <class T>
bool deepEqual(const T &a, const T &b)
{
    if constexpr (std::is_same_v<T, Json>) {
        return jsonDeepEqual(a, b);
    } else if constexpr (std::is_same_v<T, QString>) {
        return a == b;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return a == b && (a.timeSpec() == Qt::UTC) == (b.timeSpec() == Qt::UTC);
    } else if constexpr (std::floating_point<T>) {
        // The same value, not-a-number included, is equal to itself.
        return a == b || (std::isnan(a) && std::isnan(b));
    } else if constexpr (requires { typename T::value_type; a.has_value(); }) {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || deepEqual(*a, *b);
    } else if constexpr (requires { a.constFind(a.cbegin().key()); }) {
        return detail::mapsDeepEqual(a, b);
    } else if constexpr (requires { a.at(0); a.size(); }) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!deepEqual(a.at(i), b.at(i)))
                return false;
        return true;
    } else {
        return a == b;
    }
}

// Field-by-field equality by deepEqual, for the operator== of records that
// hold Json or QDateTime fields.
template <Record T>
bool recordEquals(const T &a, const T &b)
{
    if (&a == &b)
        return true;
    bool equal = true;
    boost::mp11::mp_for_each<RecordFields<T>>([&](auto D) {
        if (equal && !deepEqual(a.*D.pointer, b.*D.pointer))
            equal = false;
    });
    return equal;
}

#define BW_DEEP_EQUALITY(R) \
    inline bool operator==(const R &a, const R &b) { return ::bw::recordEquals(a, b); }

// Equality across types: values of different kinds are never equal.
template <class A, class B>
bool valueEquals(const A &a, const B &b)
{
    if constexpr (std::is_same_v<A, B>)
        return a == b;
    else
        return false;
}

// ---------------------------------------------------------------------------
// Hashing. Values are never stored or sent, so the mixing is free; equal values
// hash equal, and maps and sets hash independently of their order.

template <class T>
struct Hasher;

template <class T>
std::size_t hashValue(const T &value)
{
    return Hasher<T>::hash(value);
}

constexpr std::size_t hashMix(std::size_t seed, std::size_t h)
{
    // boost::hash_combine's 64-bit mixing.
    std::uint64_t x = std::uint64_t(seed) + 0x9e3779b97f4a7c15ull + std::uint64_t(h);
    x = (x ^ (x >> 32)) * 0xe9846af9b1a615dull;
    x = (x ^ (x >> 32)) * 0xe9846af9b1a615dull;
    return std::size_t(x ^ (x >> 28));
}

std::size_t hashString(const QString &s);
std::size_t hashDouble(double d);
std::size_t hashJson(const Json &j);
inline constexpr std::size_t kAbsentHash = 0x5bd1e995u;

template <>
struct Hasher<QString>
{
    static std::size_t hash(const QString &v) { return hashString(v); }
};
template <std::integral T>
struct Hasher<T>
{
    // Doubles holding a whole number hash as that integer, so 1 and 1.0 agree.
    static std::size_t hash(T v) { return hashMix(0x494e54u, std::size_t(v)); }
};
template <>
struct Hasher<bool>
{
    static std::size_t hash(bool v) { return v ? 0x51ed27u : 0x2f1a3bu; }
};
template <std::floating_point T>
struct Hasher<T>
{
    static std::size_t hash(T v)
    {
        const double d = double(v);
        if (d == std::trunc(d) && std::abs(d) < 9.2e18)
            return Hasher<qint64>::hash(qint64(d));
        return hashDouble(d);
    }
};
template <>
struct Hasher<Number>
{
    static std::size_t hash(const Number &v)
    {
        return v.isInteger() ? Hasher<qint64>::hash(v.toInt()) : Hasher<double>::hash(v.toDouble());
    }
};
template <>
struct Hasher<Duration>
{
    static std::size_t hash(Duration v) { return Hasher<qint64>::hash(qint64(v.count())); }
};
template <>
struct Hasher<QDateTime>
{
    static std::size_t hash(const QDateTime &v)
    {
        return v.isValid() ? hashMix(std::size_t(v.toMSecsSinceEpoch()), v.timeSpec() == Qt::UTC) : kAbsentHash;
    }
};
template <>
struct Hasher<Json>
{
    static std::size_t hash(const Json &v) { return hashJson(v); }
};
template <DescribedEnum T>
struct Hasher<T>
{
    static std::size_t hash(T v) { return hashMix(hashString(toQString(typeName<T>)), enumIndex(v)); }
};
template <class Sig>
struct Hasher<Callback<Sig>>
{
    static std::size_t hash(const Callback<Sig> &v) { return std::hash<const void *>{}(v.identity()); }
};
template <class T>
struct Hasher<std::optional<T>>
{
    static std::size_t hash(const std::optional<T> &v) { return v ? hashValue(*v) : kAbsentHash; }
};
template <class T>
struct Hasher<QList<T>>
{
    static std::size_t hash(const QList<T> &v)
    {
        std::size_t h = 0x4c495354u;
        for (const auto &e : v)
            h = hashMix(h, hashValue(e));
        return h;
    }
};
template <class T>
struct Hasher<QSet<T>>
{
    static std::size_t hash(const QSet<T> &v)
    {
        std::size_t sum = 0;
        for (const auto &e : v)
            sum += hashMix(0, hashValue(e));
        return hashMix(0x53455453u + v.size(), sum);
    }
};

namespace detail {
template <class M>
std::size_t hashMap(const M &m)
{
    std::size_t sum = 0;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        sum += hashMix(hashValue(it.key()), hashValue(it.value()));
    return hashMix(0x4d4150u + std::size_t(m.size()), sum);
}
} // namespace detail

template <class K, class V>
struct Hasher<QHash<K, V>>
{
    static std::size_t hash(const QHash<K, V> &v) { return detail::hashMap(v); }
};
template <class K, class V>
struct Hasher<QMap<K, V>>
{
    static std::size_t hash(const QMap<K, V> &v) { return detail::hashMap(v); }
};

template <Record T>
struct Hasher<T>
{
    static std::size_t hash(const T &r)
    {
        static const std::size_t kind = hashString(recordName<T>());
        std::size_t h = kind;
        boost::mp11::mp_for_each<RecordFields<T>>([&](auto D) { h = hashMix(h, hashValue(r.*D.pointer)); });
        return h;
    }
};

// qHash for every record in namespace bw, found by argument-dependent lookup,
// so a record can be a QHash key or a QSet element; std::hash below does the
// same for the standard containers.
template <Record T>
size_t qHash(const T &r, size_t seed = 0)
{
    return hashMix(seed, hashValue(r));
}
} // namespace bw

template <bw::Record T>
struct std::hash<T>
{
    std::size_t operator()(const T &v) const { return bw::hashValue(v); }
};
