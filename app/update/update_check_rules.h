#pragma once

// Reading the update-check reply and the tests that decide whether an offered
// build is newer than this one and runs on this machine. Synchronous.

#include "models/records/update_info.h"
#include "platform/json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace bw {

// Raised for a reply that cannot be read as an update or a version text
// with a part that is not a decimal number.
class UpdateFormatError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A JSON integer as it is; a text holding a decimal integer; 0 otherwise.
qint64 parseLenientInt(const Json &value);

// The "data" object of the reply. Throws UpdateFormatError when "download"
// or "portable_download" is not an object, a text key holds something else,
// or "mirrors" holds a non-text element.
UpdateInfo parseUpdateInfo(const Json &data);

// A package URL this platform installs: empty, or ending ".dmg" or ".pkg"
// once its query and fragment are cut (any case).
bool isInstallerExtensionOk(const QString &url);
// False when the main or an architecture URL is refused (the latter logged);
// wrong portable or mirror extensions are only logged.
bool isInstallerUrlForPlatform(const UpdateInfo &info);

// -1, 0 or 1 over the first three dotted parts, then the "+build" suffix.
// Throws UpdateFormatError for a part that is not a decimal integer.
int compareVersionStrings(const QString &a, const QString &b);

// 3 critical, 2 urgent, 1 normal, 0 anything else or nothing.
int urgencyRank(const std::optional<QString> &urgency);
// "urgent" or "critical" as given (trimmed, lower case), else "normal".
QString normalizeUrgency(const QString &urgency);

// "1.4.2+140"; the version alone when it has no code.
QString versionKey(const UpdateInfo &info);

} // namespace bw
