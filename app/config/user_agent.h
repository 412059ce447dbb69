#pragma once

// The user-agent text the application presents: written into the core's
// document when the user set none, and sent by the general HTTP client.

#include <QString>

class QNetworkRequest;

namespace bw {

class ProviderContainer;

// "Vornell/v<version> clash-verge Platform/macos".
QString defaultUserAgent(const QString &version);
// The default for the version in the global state's package information.
QString defaultUserAgent();

// Every code unit outside printable ASCII becomes "?": the platform HTTP
// client fails on such a header. Warns once per raw text in a row.
QString sanitizeUserAgent(const QString &raw);

// The user's "globalUa" when it is not blank, else the default; sanitised.
QString effectiveUserAgent(ProviderContainer &container);

// The per-request hook of the general HTTP client: the request goes out with
// the effective user agent of this moment. Every client that downloads for
// the user calls this rather than a sanitiser of its own.
void applyClientIdentity(QNetworkRequest &request, ProviderContainer &container);

// Forgets the last warned text.
void resetUserAgentWarningForTesting();

} // namespace bw
