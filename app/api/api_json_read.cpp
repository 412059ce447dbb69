#include "api/api_json_read.h"

namespace bw {

std::optional<qint64> lenientInt(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = fromStd(value.get<std::string>()).toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<bool> lenientTruth(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<qint64>() != 0;
    if (value.is_string()) {
        const QString text = fromStd(value.get<std::string>()).toLower();
        if (text == u"true" || text == u"1" || text == u"yes")
            return true;
        if (text == u"false" || text == u"0" || text == u"no")
            return false;
    }
    return std::nullopt;
}

std::optional<double> lenientReal(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = fromStd(value.get<std::string>()).toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<QString> jsonText(const Json &value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return std::nullopt;
}

const Json *jsonMember(const Json &value, const char *key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

} // namespace bw
