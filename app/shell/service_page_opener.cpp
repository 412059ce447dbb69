#include "shell/service_page_opener.h"

#include "api/api_client.h"
#include "api/api_redirects.h"
#include "api/endpoint_service.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/with_timeout.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"

#include <QUrl>

#include <vector>

namespace bw {

namespace {

struct Race
{
    std::vector<std::shared_ptr<ApiCancelToken>> tokens;
    int outstanding = 0;
    bool finished = false;
    std::unique_ptr<Timer> deadline;
    OneShot<std::optional<QString>> done;

    void finish(std::optional<QString> host)
    {
        if (finished)
            return;
        finished = true;
        deadline.reset();
        // Cancelling wakes the losing probes, which then find the race over.
        const std::vector<std::shared_ptr<ApiCancelToken>> losing = tokens;
        done.complete(std::move(host));
        for (const auto &token : losing)
            if (!token->isCancelled())
                token->cancel();
    }
};

QCoro::Task<> runProbe(std::shared_ptr<Race> race, QString host, std::shared_ptr<ApiCancelToken> token)
{
    std::optional<QString> won;
    try {
        won = co_await probeFavicon(host, token);
    } catch (...) {
    }
    if (won) {
        race->finish(won);
        co_return;
    }
    if (--race->outstanding == 0)
        race->finish(std::nullopt);
}

} // namespace

QString builtInSiteHost() { return QUrl(accountPageUrl()).host(); }

QCoro::Task<bool> openExternally(QString url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        co_return false;
    try {
        co_return co_await openUrlInBrowser(url);
    } catch (...) {
        appLog(QStringLiteral("[EndpointService] launchUrl threw for ") + url + QStringLiteral(": ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> probeFavicon(QString host, std::shared_ptr<ApiCancelToken> token)
{
    ApiHttpRequest request;
    request.method = "HEAD";
    request.host = host;
    request.path = QStringLiteral("/favicon.ico");
    request.connectTimeoutMs = kFaviconProbeMs;
    request.sendTimeoutMs = kFaviconProbeMs;
    request.receiveTimeoutMs = kFaviconProbeMs;
    request.cancelToken = token;
    try {
        QCoro::Task<ApiHttpResponse> sending =
            sendFollowingRedirects(apiClient().httpClient(), std::move(request), kFaviconProbeRedirects);
        const std::optional<ApiHttpResponse> response = co_await withTimeout(std::move(sending), kFaviconProbeMs);
        if (!response) {
            if (token && !token->isCancelled())
                token->cancel();
            co_return std::nullopt;
        }
        const int status = response->status;
        if ((status >= 200 && status <= 399) || status == 401 || status == 403)
            co_return host;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> raceServiceHosts(QStringList candidates)
{
    EndpointService &service = endpointService();
    if (service.pendingRace()) {
        const OneShot<std::optional<QString>> running = *service.pendingRace();
        try {
            co_return co_await running;
        } catch (...) {
            co_return std::nullopt;
        }
    }
    if (candidates.isEmpty())
        co_return std::nullopt;
    auto race = std::make_shared<Race>();
    const OneShot<std::optional<QString>> done = race->done;
    service.pendingRace() = done;
    race->outstanding = int(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i)
        race->tokens.push_back(std::make_shared<ApiCancelToken>());
    race->deadline = clock().singleShot(kServiceHostRaceMs, [weak = std::weak_ptr<Race>(race)] {
        if (auto r = weak.lock())
            r->finish(std::nullopt);
    });
    for (qsizetype i = 0; i < candidates.size(); ++i)
        (void)runProbe(race, candidates.at(i), race->tokens.at(std::size_t(i)));
    std::optional<QString> winner;
    try {
        winner = co_await done;
    } catch (...) {
        if (service.pendingRace() && service.pendingRace()->sameAs(done))
            service.pendingRace().reset();
        throw;
    }
    if (service.pendingRace() && service.pendingRace()->sameAs(done))
        service.pendingRace().reset();
    co_return winner;
}

QCoro::Task<std::optional<QString>> resolveServiceHost()
{
    EndpointService &service = endpointService();
    const QString builtIn = builtInSiteHost();
    if (const std::optional<QString> sticky = service.freshStickyHost(builtIn, clock().nowMs()))
        co_return sticky;
    const QStringList candidates = service.serviceHostCandidates(builtIn);
    if (candidates.isEmpty())
        co_return std::nullopt;
    const std::optional<QString> winner = co_await raceServiceHosts(candidates);
    co_return winner ? winner : std::optional<QString>(candidates.first());
}

QCoro::Task<bool> launchUrl(QString url)
{
    const QUrl requested(url);
    const bool ours = requested.isValid() && !requested.scheme().isEmpty() && !requested.host().isEmpty() &&
                      endpointService().knownServiceHosts(builtInSiteHost()).contains(requested.host().toLower());
    if (!ours)
        co_return co_await openExternally(url);
    const std::optional<QString> host = co_await resolveServiceHost();
    if (!host)
        co_return co_await openExternally(url);
    QUrl target;
    target.setScheme(QStringLiteral("https"));
    target.setHost(*host);
    target.setPath(requested.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (requested.hasQuery() && !requested.query().isEmpty())
        target.setQuery(requested.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (requested.hasFragment() && !requested.fragment().isEmpty())
        target.setFragment(requested.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    const bool opened = co_await openExternally(target.toString(QUrl::FullyEncoded));
    if (opened)
        endpointService().setStickyHost(*host);
    co_return opened;
}

} // namespace bw
