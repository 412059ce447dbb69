#pragma once

#include "platform/json.h"

#include <QByteArray>

namespace bw::service {

inline constexpr qint64 kDefaultImageSize = 256 * 1024;
inline constexpr const char *kDefaultReleaseBundleId = "brindlewave";

// The bytes served as the release's disk image: a packed volume that the
// hdiutil stand-in mounts, holding "Brindlewave.app" (its Info.plist with the
// release's version and build, a launcher as its executable, the core, and
// the codesign and team markers and the seal over Info.plist, launcher and
// core), padded or cut to "image_size" bytes. The team is the one this build
// expects its updates to be signed by, unless "team" names another. Made
// from the release alone, so the digest in the update check and the file on
// the mirror always agree. Knobs of the release: "team", "codesign" (the
// verdict: valid, invalid, unsigned), "bundle_id", "bundle_name" (the
// bundle's folder in the image) and "no_bundle" (a volume without an app).
QByteArray releaseImage(const Json &release);

// Fills in "file_size" and "sha256" from the image when they are not given.
Json withImageFacts(Json release);

} // namespace bw::service
