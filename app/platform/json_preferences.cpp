/*
 * Holds the preferences as one JSON object behind m_mutex and gives typed access to it. The
 * getters fetch through valueOf, which copies the value under the lock, so their type checks and
 * conversions run without it. The setters and remove end in write, which keeps the lock while the
 * subclass persists. The mutex is not recursive, so a persist that called back into these methods
 * would deadlock.
 */
#include "platform/json_preferences.h"

#include <QMutexLocker>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace bw {

bool JsonPreferences::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_document.contains(toStd(key));
}

QStringList JsonPreferences::keys() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    out.reserve(qsizetype(m_document.size()));
    for (const auto &item : m_document.items())
        out.append(fromStd(item.key()));
    return out;
}

// An absent key gives nullopt, while a stored null gives a Json null, which the typed getters then
// turn away by its type.
std::optional<Json> JsonPreferences::valueOf(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_document.find(toStd(key));
    if (it == m_document.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> JsonPreferences::getString(const QString &key) const
{
    const auto v = valueOf(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

std::optional<qint64> JsonPreferences::getInt(const QString &key) const
{
    const auto v = valueOf(key);
    // True for signed and unsigned storage alike. The parser keeps non-negative integers as
    // unsigned, so 9223372036854775808 passes here and is caught by the range check below, while
    // 9223372036854775807 is still returned.
    if (!v || !v->is_number_integer())
        return std::nullopt;
    // A hand-edited file may hold an integer beyond qint64.
    if (v->is_number_unsigned() && v->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> JsonPreferences::getDouble(const QString &key) const
{
    const auto v = valueOf(key);
    // A stored 1 is an integer and gives nothing here. A value set as 1.0 is written as "1.0", so
    // it is still a decimal after a reload.
    if (!v || !v->is_number_float())
        return std::nullopt;
    return v->get<double>();
}

std::optional<bool> JsonPreferences::getBool(const QString &key) const
{
    const auto v = valueOf(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<QStringList> JsonPreferences::getStringList(const QString &key) const
{
    const auto v = valueOf(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v->size()));
    // One element of another type rejects the whole list: ["a", 1] gives nothing, not ["a"]. An
    // empty array gives an empty list.
    for (const Json &item : *v) {
        if (!item.is_string())
            return std::nullopt;
        out.append(fromStd(item.get_ref<const std::string &>()));
    }
    return out;
}

bool JsonPreferences::setString(const QString &key, const QString &value)
{
    return write(key, Json(toStd(value)));
}

bool JsonPreferences::setInt(const QString &key, qint64 value)
{
    return write(key, Json(std::int64_t(value)));
}

bool JsonPreferences::setDouble(const QString &key, double value)
{
    // JSON has no NaN or infinity: the file would hold null and the value
    // would come back as nothing after a restart.
    if (!std::isfinite(value)) {
        qWarning("[prefs] refusing a non-finite value for \"%s\"", qPrintable(key));
        return false;
    }
    return write(key, Json(value));
}

bool JsonPreferences::setBool(const QString &key, bool value)
{
    return write(key, Json(value));
}

bool JsonPreferences::setStringList(const QString &key, const QStringList &value)
{
    Json list = Json::array();
    for (const QString &item : value)
        list.push_back(toStd(item));
    return write(key, std::move(list));
}

bool JsonPreferences::remove(const QString &key)
{
    // An empty optional tells write to erase. Removing an absent key still persists the unchanged
    // document and returns that outcome.
    return write(key, std::nullopt);
}

bool JsonPreferences::write(const QString &key, std::optional<Json> value)
{
    // Held from the copy to the final assignment; otherwise two writers could start from the same
    // document and the later one would drop the other's change.
    QMutexLocker lock(&m_mutex);
    try {
        // The change is made on a copy, so a refused write leaves memory as
        // it is on disk.
        Json next = m_document;
        if (value)
            next[toStd(key)] = std::move(*value);
        else
            next.erase(toStd(key));
        if (!persist(key, next))
            return false;
        m_document = std::move(next);
        return true;
    } catch (const std::exception &e) {
        qWarning("[prefs] write of \"%s\" failed: %s", qPrintable(key), e.what());
        return false;
    }
}

void JsonPreferences::setDocument(Json document)
{
    QMutexLocker lock(&m_mutex);
    // Anything but an object becomes an empty one, because the keyed access in write would throw
    // on an array, for example.
    m_document = document.is_object() ? std::move(document) : Json::object();
}

} // namespace bw
