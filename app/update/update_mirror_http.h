#pragma once

// The HTTP clients an update package is fetched with. The body streams into
// a file as it arrives, so a package of any size never sits in memory, and a
// resumed transfer can append to what a paused one left.
//
// The shared client is routed like every request of the app (the app-wide
// proxy factory; names the API host map sends to this machine go direct),
// trusts the platform roots plus the API CA bundle and checks the host name.
// The bypass client connects directly and accepts any certificate: what it
// brings is trusted only through the package digest, so nothing else (no
// update check, no digest, no decision) may ever come through it. Both take
// the API host map, so mirror names reach a stand-in on loopback.

#include "config/profile_http_client.h"
#include "api/api_http_client.h"
#include "models/records/app_exception.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kMirrorConnectTimeoutMs = 15000;
inline constexpr qint64 kMirrorReceiveTimeoutMs = 300000;
// No update package comes near this; a mirror that sends more (or announces
// more) only fills the disk.
inline constexpr qint64 kMaxMirrorBodyBytes = qint64(4) << 30;

struct MirrorHttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaderList headers;
    // Where the body goes; empty: the body is read and dropped.
    QString outputFile;
    // Append to outputFile instead of truncating it.
    bool append = false;
    std::shared_ptr<ApiCancelToken> cancelToken;
    // (body bytes received, the reply's Content-Length or -1).
    std::function<void(qint64 received, qint64 total)> onProgress;
    // The whole exchange, 0 for none; the connect and receive limits apply anyway.
    qint64 totalTimeoutMs = 0;
};

struct MirrorHttpResponse
{
    int status = 0;
    // Names in lower case, in the order received.
    HttpHeaderList headers;
    std::optional<QByteArray> header(const QByteArray &lowerName) const;
};

enum class MirrorHttpErrorKind { cancelled, timedOut, transport, certificate, badResponse, file };

class MirrorHttpError final : public AppException
{
public:
    MirrorHttpError(MirrorHttpErrorKind kind, QString message) : kind(kind), message(std::move(message)) {}
    QString toString() const override { return message; }

    MirrorHttpErrorKind kind;
    QString message;
};

// Every status is a response; every failure (a cancel included) throws
// MirrorHttpError. What reached the file before a failure stays there.
class MirrorHttpClient
{
public:
    virtual ~MirrorHttpClient() = default;
    virtual QCoro::Task<MirrorHttpResponse> send(MirrorHttpRequest request) = 0;
};

class TlsMirrorHttpClient final : public MirrorHttpClient
{
public:
    enum class Mode { shared, sniBypass };
    explicit TlsMirrorHttpClient(Mode mode) : m_mode(mode) {}
    QCoro::Task<MirrorHttpResponse> send(MirrorHttpRequest request) override;

private:
    Mode m_mode;
};

} // namespace bw
