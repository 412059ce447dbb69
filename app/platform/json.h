#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace bw {

// Key order and integer-versus-decimal are part of what peers and hashes see,
// so every document is an ordered_json, never a QJsonObject.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}

inline QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace bw
