#pragma once

// Failures and outcomes of the client API, the failover manager, the chain
// proxy, the system proxy and the self-update.

#include "models/records/app_exception.h"
#include "models/records/enums_core_process.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace bw {

// A GET reply whose body is not a usable envelope.
class UnusableApiEnvelope final : public AppException
{
public:
    UnusableApiEnvelope(int code, QString message, QUrl uri) : code(code), message(std::move(message)), uri(std::move(uri))
    {
    }
    QString toString() const override;
    int code = 0;
    QString message;
    QUrl uri;
};

// Any other request whose reply could not be read as an envelope.
class ApiResponseDecodeFailure final : public AppException
{
public:
    ApiResponseDecodeFailure(int code, QString message, QUrl uri, QString cause, bool hostFault)
        : code(code), message(std::move(message)), uri(std::move(uri)), cause(std::move(cause)), hostFault(hostFault)
    {
    }
    QString toString() const override;
    int code = 0;
    QString message;
    QUrl uri;
    // The text of the decoding failure.
    QString cause;
    bool hostFault = false;
};

class SchemaIncompatibleException final : public AppException
{
public:
    SchemaIncompatibleException(qint64 serverVersion, qint64 clientVersion)
        : serverVersion(serverVersion), clientVersion(clientVersion)
    {
    }
    QString toString() const override;
    qint64 serverVersion = 0;
    qint64 clientVersion = 0;
};

class ScopeMismatchException final : public AppException
{
public:
    ScopeMismatchException(qint64 snapshotUserId, qint64 currentUserId)
        : snapshotUserId(snapshotUserId), currentUserId(currentUserId)
    {
    }
    QString toString() const override;
    qint64 snapshotUserId = 0;
    qint64 currentUserId = 0;
};

// The failover manager stopped or restarted while a proxy change was queued.
class FailoverLaneStopped final : public AppException
{
public:
    QString toString() const override;
};

// The chain proxy is on with an exit node that cannot be injected. Holds what
// its message needs of the node: its type and whether it is fully configured
// (type, server, port above 0 and valid fields).
class ProxyChainNotInjectableException final : public AppException
{
public:
    ProxyChainNotInjectableException(QString nodeType, bool fullyConfigured)
        : nodeType(std::move(nodeType)), fullyConfigured(fullyConfigured)
    {
    }
    QString message() const;
    QString toString() const override;
    QString nodeType;
    bool fullyConfigured = false;
};

// The system proxy this app last set.
struct ProxyOwnerMarker
{
    QString host;
    int port = 0;
    QString proxyServer;
    QDateTime setTime;
    qint64 pid = 0;
    QString toString() const;
};

struct ServiceProxySetting
{
    QString host;
    int port = 0;
    bool operator==(const ServiceProxySetting &) const = default;
    QString toString() const;
};

// One probe of the core's port.
struct PortProbeSample
{
    ConnectEvidence connect = ConnectEvidence::failed;
    BindEvidence bind = BindEvidence::notRun;
    QString detail;
    QString toString() const;
};

// The pending download of an update.
struct DownloadSnapshot
{
    int schemaVersion = 1;
    qint64 versionCode = 0;
    QString versionName;
    QString expectedSha256;
    QString filePath;
    qint64 fileSize = 0;
    std::optional<QDateTime> completedAt;
    std::optional<qint64> pausedOffset;
    std::optional<qint64> expectedContentLength;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    std::optional<QString> lastMirrorUrl;
    std::optional<bool> lastMirrorSniBypass;
    QString toString() const;
};

BW_HAND_TEXT_FORM(ProxyOwnerMarker)
BW_HAND_TEXT_FORM(ServiceProxySetting)
BW_HAND_TEXT_FORM(PortProbeSample)
BW_HAND_TEXT_FORM(DownloadSnapshot)

} // namespace bw
