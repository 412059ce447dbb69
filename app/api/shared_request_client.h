#pragma once

// The app's own HTTP requests that are not client API calls: the privileged
// helper, public-IP lookups, profile downloads by URL. Their clients bring no
// proxy settings of their own, so the app-wide factory (resolveAppProxy)
// routes them: through the local core while the proxy runs, never for
// 127.0.0.1.

#include "api/api_http_client.h"
#include "api/ip_lookup.h"
#include "models/records/config.h"
#include "models/records/page_states.h"
#include "platform/expected.h"
#include "platform/replaceable.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace bw {

class ProviderContainer;

inline constexpr qint64 kIpLookupTimeoutMs = 10000;

// The current Config as the app controller's container holds it.
Config selectConfig(ProviderContainer &container);

struct AppHttpReply
{
    int status = 0;
    QByteArray body;
};

struct AppHttpFailure
{
    enum class Kind { cancelled, timeout, network, tooLarge };
    Kind kind = Kind::network;
    // Names the host, never the path or query (profile URLs carry tokens).
    QString message;
};

using AppHttpResult = Expected<AppHttpReply, AppHttpFailure>;

// Every status is a reply; failures are values.
class AppHttpClient
{
public:
    virtual ~AppHttpClient() = default;
    virtual QCoro::Task<AppHttpResult> get(QUrl url, qint64 timeoutMs, std::shared_ptr<ApiCancelToken> cancel) = 0;
};

// Over Qt's network access, limited on the Clock seam: timeoutMs, past which
// a reply goes on only while its body keeps up the low-speed floor
// (platform/low_speed_deadline.h), so a drip ends at the limit and a large
// body on a slow line still arrives. prepare sets the headers of each request
// as it leaves.
class NetworkAppHttpClient final : public AppHttpClient
{
public:
    explicit NetworkAppHttpClient(std::function<void(QNetworkRequest &)> prepare);
    ~NetworkAppHttpClient() override;
    QCoro::Task<AppHttpResult> get(QUrl url, qint64 timeoutMs, std::shared_ptr<ApiCancelToken> cancel) override;

private:
    std::function<void(QNetworkRequest &)> m_prepare;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// One per process, made on first use.
class SharedRequestClient
{
public:
    // Without a container the profile client sends the default user agent.
    explicit SharedRequestClient(ProviderContainer *container = nullptr);
    virtual ~SharedRequestClient() = default;

    // A desktop-browser User-Agent on every request.
    virtual AppHttpClient &generalClient() { return m_general; }
    // The configured user agent, sanitised, as each request leaves.
    virtual AppHttpClient &profileClient() { return m_profile; }
    const QList<IpLookupService> &ipLookupServices() const { return bw::ipLookupServices(); }

private:
    NetworkAppHttpClient m_general;
    NetworkAppHttpClient m_profile;
};

inline Replaceable<SharedRequestClient *> &installedSharedRequestClient()
{
    return processWideSlot<SharedRequestClient *>();
}
SharedRequestClient &sharedRequestClient();

// What the public-IP race ended with.
struct PublicIpCheck
{
    // Set when a service answered; none when every service failed.
    std::optional<IpInfo> info;
    // The token was cancelled from outside before any service answered.
    bool cancelled = false;
    QString toString() const;
};

// GET to every service of the table at once through the general client, each
// limited to 10 s, all under one token: the first status 200 whose body its
// parser accepts wins, and the token is then cancelled so the rest stop.
QCoro::Task<PublicIpCheck> raceIpLookups(std::shared_ptr<ApiCancelToken> token);

} // namespace bw
