#pragma once

// JSON reading and writing of value records over bw::Json.
//
//   bw::fromJson<R>(json)      -> Expected<R, JsonError>   never throws
//   bw::fromJsonText<R>(text)  -> the same, from a JSON text
//   bw::toJson(r)              -> Json
//
// Reading is lenient: a missing key and JSON null take the field's default;
// a value of the wrong JSON type (or an enumeration text naming no member)
// fails the whole record, and with it every record that holds it. Integers
// accept any number and drop the fraction. Writing emits every field, in
// declaration order; an absent optional is written as null, a double always
// with a fraction (0.0), an enumeration as its wire name, a timestamp as
// ISO 8601 text and a duration as whole microseconds.
//
// A record declares what differs from the defaults once, next to the record:
//
//   template <>
//   struct JsonRecord<Metadata> : JsonRecordDefaults
//   {
//       static constexpr KeyStyle keyStyle = KeyStyle::kebabCase;           // "mixed-port"
//       static constexpr std::array keys{KeyOverride{"logLevel", "LogLevel"}};
//       static constexpr std::array required{std::string_view("id")};       // missing/null fails
//       static constexpr std::array tolerant{std::string_view("tun")};      // wrong type -> default
//       static constexpr std::array unwritten{std::string_view("password")};// never written
//       static constexpr std::array fieldCodecs{FieldCodec<Metadata>{"uid", &readUid, &writeUid}};
//   };
//
// A field whose wire form differs from its type's (a duration sent in
// milliseconds, a text with a fallback) names a FieldCodec: its read gets the
// present, non-null value and fills that field of the record being read; its
// write returns the field's JSON. A value type with its own wire form
// everywhere specialises JsonCodec<T> instead.

#include "models/values/record.h"
#include "platform/expected.h"

#include <array>
#include <string>
#include <string_view>

namespace bw {

enum class KeyStyle { camelCase, snakeCase, kebabCase };

struct KeyOverride
{
    std::string_view field;
    std::string_view key;
};

struct JsonRecordDefaults
{
    static constexpr KeyStyle keyStyle = KeyStyle::camelCase;
    static constexpr std::array<KeyOverride, 0> keys{};
    static constexpr std::array<std::string_view, 0> required{};
    static constexpr std::array<std::string_view, 0> tolerant{};
    static constexpr std::array<std::string_view, 0> unwritten{};
};

template <class T>
struct JsonRecord : JsonRecordDefaults
{
};

// The defaults with kebab-case keys, the core's own key style.
struct KebabCaseJson : JsonRecordDefaults
{
    static constexpr KeyStyle keyStyle = KeyStyle::kebabCase;
};

struct JsonError;

template <class T>
struct FieldCodec
{
    std::string_view field;
    bool (*read)(const Json &value, T &record, JsonError &err);
    Json (*write)(const T &record);
};

struct JsonError
{
    QString path;    // the key path to the failing value ("metadata.dnsMode")
    QString message; // what was wrong there

    QString text() const { return path.isEmpty() ? message : path + QLatin1String(": ") + message; }
};

// Field name to key: "mixedPort" -> "mixed_port" / "mixed-port".
std::string styledKey(std::string_view field, KeyStyle style);

template <class T>
std::string jsonKey(std::string_view field)
{
    for (const auto &o : JsonRecord<T>::keys)
        if (o.field == field)
            return std::string(o.key);
    return styledKey(field, JsonRecord<T>::keyStyle);
}

namespace detail {
template <class T>
constexpr const FieldCodec<T> *fieldCodec(std::string_view field)
{
    if constexpr (requires { JsonRecord<T>::fieldCodecs; }) {
        for (const auto &c : JsonRecord<T>::fieldCodecs)
            if (c.field == field)
                return &c;
    }
    return nullptr;
}

template <class A>
constexpr bool listed(const A &names, std::string_view field)
{
    for (std::string_view n : names)
        if (n == field)
            return true;
    return false;
}

inline bool fail(JsonError &err, const char *message)
{
    err.message = QString::fromLatin1(message);
    return false;
}

inline void prefixPath(JsonError &err, const QString &key)
{
    if (err.path.isEmpty())
        err.path = key;
    else
        err.path = key + (err.path.startsWith(QLatin1Char('[')) ? QString() : QStringLiteral(".")) + err.path;
}
} // namespace detail

template <class T>
struct JsonCodec;

template <class T>
bool readJson(const Json &j, T &out, JsonError &err)
{
    return JsonCodec<T>::read(j, out, err);
}

template <class T>
Json toJson(const T &value)
{
    return JsonCodec<T>::write(value);
}

template <class T>
Expected<T, JsonError> fromJson(const Json &j)
{
    T out{};
    JsonError err;
    if (!readJson(j, out, err))
        return unexpected(std::move(err));
    return out;
}

template <class T>
Expected<T, JsonError> fromJsonText(const QString &text)
{
    Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded())
        return unexpected(JsonError{QString(), QStringLiteral("not a JSON text")});
    return fromJson<T>(j);
}

template <>
struct JsonCodec<QString>
{
    static bool read(const Json &j, QString &out, JsonError &err)
    {
        if (!j.is_string())
            return detail::fail(err, "expected a text");
        out = QString::fromStdString(j.get_ref<const std::string &>());
        return true;
    }
    static Json write(const QString &v) { return v.toStdString(); }
};

template <>
struct JsonCodec<bool>
{
    static bool read(const Json &j, bool &out, JsonError &err)
    {
        if (!j.is_boolean())
            return detail::fail(err, "expected a truth value");
        out = j.get<bool>();
        return true;
    }
    static Json write(bool v) { return v; }
};

template <std::integral T>
struct JsonCodec<T>
{
    static bool read(const Json &j, T &out, JsonError &err)
    {
        if (j.is_number_integer()) {
            out = j.is_number_unsigned() ? T(j.get<quint64>()) : T(j.get<qint64>());
            return true;
        }
        if (j.is_number_float()) {
            const double d = j.get<double>();
            if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
                return detail::fail(err, "number out of range");
            out = T(qint64(d));
            return true;
        }
        return detail::fail(err, "expected a number");
    }
    static Json write(T v) { return v; }
};

template <std::floating_point T>
struct JsonCodec<T>
{
    static bool read(const Json &j, T &out, JsonError &err)
    {
        if (!j.is_number())
            return detail::fail(err, "expected a number");
        out = j.get<T>();
        return true;
    }
    static Json write(T v) { return double(v); }
};

template <>
struct JsonCodec<Number>
{
    static bool read(const Json &j, Number &out, JsonError &err)
    {
        if (j.is_number_integer())
            out = Number(j.get<qint64>());
        else if (j.is_number_float())
            out = Number(j.get<double>());
        else
            return detail::fail(err, "expected a number");
        return true;
    }
    static Json write(const Number &v) { return v.isInteger() ? Json(v.toInt()) : Json(v.toDouble()); }
};

// "a, b, c": the wire names of every member, in member order.
template <DescribedEnum E>
QString supportedValuesText()
{
    QString s;
    for (E e : enumMembers<E>()) {
        if (!s.isEmpty())
            s += QLatin1String(", ");
        s += toQString(wireName(e));
    }
    return s;
}

template <DescribedEnum T>
struct JsonCodec<T>
{
    static bool read(const Json &j, T &out, JsonError &err)
    {
        const auto e = j.is_string() ? fromWireName<T>(std::string_view(j.get_ref<const std::string &>()))
                                     : std::nullopt;
        if (!e) {
            const QString given = j.is_string() ? QString::fromStdString(j.get<std::string>())
                                                : QString::fromStdString(j.dump());
            err.message = QLatin1Char('`') + given + QStringLiteral("` is not one of the supported values: ")
                + supportedValuesText<T>();
            return false;
        }
        out = *e;
        return true;
    }
    static Json write(T v) { return std::string(wireName(v)); }
};

template <>
struct JsonCodec<Duration>
{
    static bool read(const Json &j, Duration &out, JsonError &err)
    {
        qint64 us = 0;
        if (!JsonCodec<qint64>::read(j, us, err))
            return false;
        out = Duration(us);
        return true;
    }
    static Json write(Duration v) { return qint64(v.count()); }
};

template <>
struct JsonCodec<QDateTime>
{
    static bool read(const Json &j, QDateTime &out, JsonError &err)
    {
        if (!j.is_string())
            return detail::fail(err, "expected a date-time text");
        out = QDateTime::fromString(QString::fromStdString(j.get<std::string>()), Qt::ISODateWithMs);
        if (!out.isValid())
            return detail::fail(err, "not an ISO 8601 date-time");
        return true;
    }
    static Json write(const QDateTime &v)
    {
        return v.isValid() ? Json(v.toString(Qt::ISODateWithMs).toStdString()) : Json(nullptr);
    }
};

template <>
struct JsonCodec<Json>
{
    static bool read(const Json &j, Json &out, JsonError &)
    {
        out = j;
        return true;
    }
    static Json write(const Json &v) { return v; }
};

namespace detail {
template <class F>
QString missingText()
{
    if constexpr (DescribedEnum<F>)
        return QStringLiteral("A value must be provided. Supported values: ") + supportedValuesText<F>();
    else
        return QStringLiteral("required");
}
} // namespace detail

template <class T>
struct JsonCodec<std::optional<T>>
{
    static bool read(const Json &j, std::optional<T> &out, JsonError &err)
    {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        T v{};
        if (!readJson(j, v, err))
            return false;
        out = std::move(v);
        return true;
    }
    static Json write(const std::optional<T> &v) { return v ? toJson(*v) : Json(nullptr); }
};

namespace detail {
template <class C, class T>
bool readArray(const Json &j, C &out, JsonError &err)
{
    if (!j.is_array())
        return fail(err, "expected a list");
    out.clear();
    out.reserve(qsizetype(j.size()));
    for (std::size_t i = 0; i < j.size(); ++i) {
        T v{};
        if (!readJson(j[i], v, err)) {
            prefixPath(err, QStringLiteral("[%1]").arg(i));
            return false;
        }
        out.insert(out.end(), std::move(v));
    }
    return true;
}

template <class K>
bool readKey(const std::string &text, K &out, JsonError &err)
{
    if constexpr (std::is_same_v<K, QString>) {
        out = QString::fromStdString(text);
        return true;
    } else {
        return readJson(Json(text), out, err);
    }
}

template <class K>
std::string writeKey(const K &k)
{
    if constexpr (std::is_same_v<K, QString>)
        return k.toStdString();
    else
        return toJson(k).template get<std::string>();
}

template <class M, class K, class V>
bool readObject(const Json &j, M &out, JsonError &err)
{
    if (!j.is_object())
        return fail(err, "expected an object");
    out.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
        K k{};
        V v{};
        if (!readKey(it.key(), k, err) || !readJson(it.value(), v, err)) {
            prefixPath(err, QString::fromStdString(it.key()));
            return false;
        }
        out.insert(k, std::move(v));
    }
    return true;
}

template <class M>
Json writeObject(const M &m)
{
    Json j = Json::object();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        j[writeKey(it.key())] = toJson(it.value());
    return j;
}

template <class C>
Json writeArray(const C &c)
{
    Json j = Json::array();
    for (const auto &e : c)
        j.push_back(toJson(e));
    return j;
}
} // namespace detail

template <class T>
struct JsonCodec<QList<T>>
{
    static bool read(const Json &j, QList<T> &out, JsonError &err)
    {
        return detail::readArray<QList<T>, T>(j, out, err);
    }
    static Json write(const QList<T> &v) { return detail::writeArray(v); }
};

template <class T>
struct JsonCodec<QSet<T>>
{
    static bool read(const Json &j, QSet<T> &out, JsonError &err) { return detail::readArray<QSet<T>, T>(j, out, err); }
    static Json write(const QSet<T> &v) { return detail::writeArray(v); }
};

template <class K, class V>
struct JsonCodec<QHash<K, V>>
{
    static bool read(const Json &j, QHash<K, V> &out, JsonError &err)
    {
        return detail::readObject<QHash<K, V>, K, V>(j, out, err);
    }
    static Json write(const QHash<K, V> &v) { return detail::writeObject(v); }
};

template <class K, class V>
struct JsonCodec<QMap<K, V>>
{
    static bool read(const Json &j, QMap<K, V> &out, JsonError &err)
    {
        return detail::readObject<QMap<K, V>, K, V>(j, out, err);
    }
    static Json write(const QMap<K, V> &v) { return detail::writeObject(v); }
};

template <Record T>
struct JsonCodec<T>
{
    using Traits = JsonRecord<T>;

    static bool read(const Json &j, T &out, JsonError &err)
    {
        if (!j.is_object())
            return detail::fail(err, "expected an object");
        T r{};
        bool ok = true;
        boost::mp11::mp_for_each<RecordFields<T>>([&](auto D) {
            if (!ok)
                return;
            const std::string key = jsonKey<T>(D.name);
            const auto it = j.find(key);
            if (it == j.end() || it->is_null()) {
                if (detail::listed(Traits::required, D.name)) {
                    using F = std::remove_cvref_t<decltype(r.*D.pointer)>;
                    err = JsonError{QString::fromStdString(key), detail::missingText<F>()};
                    ok = false;
                }
                return;
            }
            using F = std::remove_cvref_t<decltype(r.*D.pointer)>;
            JsonError fieldErr;
            bool read = false;
            if (const auto *codec = detail::fieldCodec<T>(D.name)) {
                read = codec->read(*it, r, fieldErr);
                if (!read)
                    r.*D.pointer = T{}.*D.pointer; // a failed codec leaves nothing half-read
            } else {
                F v{};
                read = readJson(*it, v, fieldErr);
                if (read)
                    r.*D.pointer = std::move(v);
            }
            if (!read && !detail::listed(Traits::tolerant, D.name)) {
                detail::prefixPath(fieldErr, QString::fromStdString(key));
                err = std::move(fieldErr);
                ok = false;
            }
        });
        if (ok)
            out = std::move(r);
        return ok;
    }

    static Json write(const T &r)
    {
        Json j = Json::object();
        boost::mp11::mp_for_each<RecordFields<T>>([&](auto D) {
            if (detail::listed(Traits::unwritten, D.name))
                return;
            if (const auto *codec = detail::fieldCodec<T>(D.name))
                j[jsonKey<T>(D.name)] = codec->write(r);
            else
                j[jsonKey<T>(D.name)] = toJson(r.*D.pointer);
        });
        return j;
    }
};

} // namespace bw
