#pragma once

// Where a deployment points the API client: a host map that sends a host name
// to another address (as curl's --resolve does; the TLS name, SNI and Host
// header keep the name) and a CA bundle trusted beside the platform roots.
// Neither turns any certificate or name check off.

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <optional>

namespace bw {

inline constexpr const char *kApiHostMapEnvironmentVariable = "BRINDLEWAVE_API_HOST_MAP";
inline constexpr const char *kApiHostMapPreferenceKey = "client_api_host_map_v1";
inline constexpr const char *kApiCaBundleEnvironmentVariable = "BRINDLEWAVE_API_CA_BUNDLE";
inline constexpr const char *kApiCaBundlePreferenceKey = "client_api_ca_bundle_v1";

struct ApiHostTarget
{
    // An IP address literal: the map resolves, it never renames.
    QString address;
    quint16 port = 443;
    bool operator==(const ApiHostTarget &) const = default;
};

// "host=address:port" entries separated by commas or blanks; host names are
// compared in lower case. Entries that do not read are skipped with a warning.
QHash<QString, ApiHostTarget> parseApiHostMap(const QString &text);

// The host map in force: the environment variable, else the preference.
QHash<QString, ApiHostTarget> apiHostMap();
// The extra CA certificates in force (PEM file named by the environment
// variable, else the preference); empty when none is set or it does not read.
QList<QSslCertificate> apiExtraCaCertificates();

} // namespace bw
