#pragma once

// An update the service announced, as far as the pages that offer it read it.

#include <QString>

namespace bw {

struct UpdateInfo
{
    QString version;
    // "required" for an update the user may not put off.
    QString updateType;
    QString notes;
    bool operator==(const UpdateInfo &) const = default;
};

// Exactly "required": anything else may be put off.
inline bool isRequiredUpdate(const UpdateInfo &info)
{
    return info.updateType == QLatin1String("required");
}

} // namespace bw
