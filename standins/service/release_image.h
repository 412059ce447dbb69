#pragma once

#include "platform/json.h"

#include <QByteArray>

namespace bw::service {

inline constexpr qint64 kDefaultImageSize = 256 * 1024;

// The bytes served as the release's disk image: made from the version, so
// the digest in the update check and the file on the mirror always agree.
QByteArray releaseImage(const Json &release);

// Fills in "file_size" and "sha256" from the image when they are not given.
Json withImageFacts(Json release);

} // namespace bw::service
