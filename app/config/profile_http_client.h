#pragma once

// The GET that brings in a profile the user added by URL. The download path
// talks to this small interface; by default it runs over a
// QNetworkAccessManager that takes the app-wide proxy factory and sends the
// effective user agent, and an owner may install another client (the shared
// general client) in its place.
//
// Every client honours the limits it is given: the whole request within
// timeoutMs on the Clock seam, or past it while the body keeps coming at the
// low-speed floor (platform/low_speed_deadline.h: 8 KiB in every 8 s), so a
// large profile on a slow line still arrives while a drip ends at the limit;
// and no body beyond maxBodyBytes (a declared length over it is refused
// before reading, a body that grows past it is cut off). Failures are thrown as HttpClientFailure or ProfileBodyTooLarge, so
// the download can pass them on by kind. No failure text carries more of the
// URL than its scheme and host: the path and query of a subscription link are
// its credentials.

#include "models/records/app_exception.h"
#include "platform/replaceable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace bw {

class ProviderContainer;

inline constexpr qint64 kProfileDownloadTimeoutMs = 30000;

using HttpHeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct ProfileHttpResponse
{
    int statusCode = 0;
    // In the order received; a header sent twice appears twice where the
    // client can tell (QNetworkAccessManager joins repeats into one value).
    HttpHeaderList headers;
    QByteArray body;
};

struct ProfileHttpLimits
{
    qint64 timeoutMs = kProfileDownloadTimeoutMs;
    qint64 maxBodyBytes = 0;
};

enum class HttpClientFailureKind {
    unknown,
    badResponse,
    connectionTimeout,
    receiveTimeout,
    cancel,
    connectionError,
    badCertificate
};

class HttpClientFailure final : public AppException
{
public:
    HttpClientFailure(HttpClientFailureKind kind, QString message, std::optional<int> statusCode = std::nullopt)
        : kind(kind), message(std::move(message)), statusCode(statusCode)
    {
    }
    QString toString() const override { return message; }

    HttpClientFailureKind kind;
    QString message;
    std::optional<int> statusCode;
};

// A body over the download's cap; nothing of it is kept.
class ProfileBodyTooLarge final : public AppException
{
public:
    explicit ProfileBodyTooLarge(qint64 limitBytes, bool declared) : limitBytes(limitBytes), declared(declared) {}
    QString toString() const override;

    qint64 limitBytes = 0;
    // True when the declared length was refused before reading.
    bool declared = false;
};

class ProfileHttpClient
{
public:
    virtual ~ProfileHttpClient() = default;
    virtual QCoro::Task<ProfileHttpResponse> get(QUrl url, ProfileHttpLimits limits) = 0;
};

// The default client. Without a container it sends the default user agent.
class QtProfileHttpClient final : public ProfileHttpClient
{
public:
    explicit QtProfileHttpClient(ProviderContainer *container = nullptr) : m_container(container) {}
    QCoro::Task<ProfileHttpResponse> get(QUrl url, ProfileHttpLimits limits) override;

private:
    ProviderContainer *m_container;
};

inline Replaceable<ProfileHttpClient *> &installedProfileHttpClient()
{
    return processWideSlot<ProfileHttpClient *>();
}
ProfileHttpClient &profileHttpClient();

// "scheme://host[:port]" of url, without user information, path or query.
QString redactedUrl(const QUrl &url);
// text with every URL in it cut down the same way.
QString redactUrlsIn(const QString &text);

} // namespace bw
