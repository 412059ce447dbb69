#pragma once

// Failures and outcomes of the client API, the failover manager, the chain
// proxy, the system proxy and the self-update.

#include "models/records/app_exception.h"
#include "models/records/enums_core_process.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace bw {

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

BW_HAND_TEXT_FORM(PortProbeSample)
BW_HAND_TEXT_FORM(DownloadSnapshot)

} // namespace bw
