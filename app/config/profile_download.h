#pragma once

// Profiles the user adds by URL: downloaded as they stand (within 30 s, or
// past it while the body keeps coming at the low-speed floor, and within
// 16 MiB), named and given their traffic figures from two response headers,
// checked by the core in a managed temporary file, and only then written over
// the profile's legacy plaintext file "<id>.yaml" in one atomic replace.
// Failures are thrown, as the apply pipeline and the profile pages expect:
// ProfileDownloadError with the user's text, HttpClientFailure and
// ProfileBodyTooLarge passed on from the client, LegacyPlaintextIoBusyException
// while another writer holds the profile, and the storage errors.

#include "config/profile_http_client.h"
#include "models/records/app_exception.h"
#include "models/records/profile.h"
#include "platform/expected.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// A download or validation failure whose text is what the user sees.
class ProfileDownloadError final : public AppException
{
public:
    explicit ProfileDownloadError(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }
    QString message;
};

QCoro::Task<Profile> fetchProfileFromUrl(Profile profile);
// Downloads the profile again when its "<id>.yaml" is gone and it has a URL;
// none otherwise.
QCoro::Task<std::optional<Profile>> downloadProfileIfMissing(Profile profile);
QCoro::Task<Profile> validateConfigInManagedTemp(Profile profile, QByteArray bytes);
QCoro::Task<ProfileHttpResponse> getFileResponseForUrl(QString url);
// The path of the profile's "<id>.yaml"; with create set, a missing file is
// made empty with mode 0600 in the 0700 profiles directory, never through a
// link. Throws StorageError when it cannot be made.
QCoro::Task<QString> getProfileFile(Profile profile, bool create = true);

// "upload=1; download=2; total=3; expire=4": the four figures, 0 for each one
// missing; a part without "=" (the empty one after a trailing ";" included)
// or a value that is not a decimal integer fails the whole header.
Expected<SubscriptionInfo, QString> parseSubscriptionUserinfo(const std::optional<QString> &value);
// The "filename*" parameter's name (after "''", percent-decoded as UTF-8),
// else the "filename" parameter as it stands, else nothing.
std::optional<QString> parseContentDispositionFileName(const std::optional<QString> &value);

} // namespace bw
