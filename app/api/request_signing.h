#pragma once

// The signature every client API request carries, and the setting of the key
// it is made with. The key is shared with the service: a deployment that
// changes it changes both sides.

#include "api/api_hooks.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bw {

inline constexpr auto kDefaultApiSigningKey = "Vb7Qk2LmR9xTn4WcZp1Hs8JdGf3YuE6oKa5Ni0MwXq8=";
inline constexpr const char *kApiSigningKeyEnvironmentVariable = "BRINDLEWAVE_API_SIGNING_KEY";
inline constexpr const char *kApiSigningKeyPreferenceKey = "client_api_signing_key_v1";

// The key in force: the environment variable, else the preference, else the
// default. Its UTF-8 bytes are the HMAC key. Never logged.
QString apiSigningKey();

// Lower-case hex MD5 of the body (of the empty text without one).
QString bodyDigest(const QByteArray &bodyText);
// 16 lower-case hex digits from the secure source.
QString randomNonce();
// "X-Timestamp", "X-Nonce", "X-Signature" in this order, drawn anew per call.
// The path is signed without its query.
ApiHeaders signRequest(const QByteArray &method, const QString &path, const QByteArray &bodyText);

// 64 lower-case hex digits.
bool isValidHex64(const std::optional<QString> &text);

// Keeps, in order, the headers whose values hold only tabs and printable
// ASCII; each dropped one is logged by name.
ApiHeaders filterPrintableHeaders(ApiHeaders headers);

} // namespace bw
