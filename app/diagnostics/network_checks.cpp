#include "diagnostics/network_checks.h"

#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/api_http_client.h"
#include "api/request_signing.h"
#include "diagnostics/local_checks.h"
#include "models/records/app_exception.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "platform/with_timeout.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include <cmath>
#include <memory>

namespace bw {
namespace {

const QString kPortalAdvice = QStringLiteral("请打开浏览器检查是否需要登录网络（如校园网、酒店Wi-Fi）");

DiagnosticFinding portalFinding(const QString &detail)
{
    return diagnosticFinding(QStringLiteral("api_connectivity"), DiagnosticStatus::warning, QStringLiteral("网络可能需要认证"),
                   detail, kPortalAdvice);
}

bool isPlaceholder(const std::optional<QString> &host) { return !host || host->startsWith(QStringLiteral("PLACEHOLDER")); }

QStringList candidateApiHosts()
{
    return apiClient().domainCatalog().candidateHosts(true, true);
}

} // namespace

QCoro::Task<DiagnosticFinding> NetworkTypeCheck::run()
{
    const QString id = QStringLiteral("network_type");
    try {
        const QStringList kinds = m_kinds();
        if (kinds.isEmpty() || (kinds.size() == 1 && kinds.first() == QLatin1String("none")))
            co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("未检测到网络连接"),
                              QStringLiteral("设备当前没有可用的网络"), QStringLiteral("请检查 Wi-Fi 或移动数据是否已开启"));
        QStringList labels;
        for (const QString &kind : kinds) {
            if (kind == QLatin1String("wifi"))
                labels.append(QStringLiteral("Wi-Fi"));
            else if (kind == QLatin1String("ethernet"))
                labels.append(QStringLiteral("有线网络"));
            else if (kind == QLatin1String("mobile"))
                labels.append(QStringLiteral("移动数据"));
            else if (kind == QLatin1String("vpn"))
                labels.append(QStringLiteral("VPN"));
        }
        co_return diagnosticFinding(id, DiagnosticStatus::passed, QStringLiteral("网络连接"),
                          labels.isEmpty() ? QStringLiteral("已连接") : labels.join(QStringLiteral(" + ")));
    } catch (...) {
    }
    co_return diagnosticFinding(id, DiagnosticStatus::skipped, QStringLiteral("网络连接"), QStringLiteral("无法检测网络状态"));
}

QCoro::Task<DiagnosticFinding> TimeDriftCheck::run()
{
    const QString id = QStringLiteral("time_drift");
    const QString title = QStringLiteral("系统时间");
    try {
        const std::optional<qint64> offset = preferences().getInt(QStringLiteral("client_server_time_offset"));
        const std::optional<qint64> fetchedAt = preferences().getInt(QStringLiteral("client_server_time_fetched_at"));
        if (!offset || !fetchedAt)
            co_return diagnosticFinding(id, DiagnosticStatus::skipped, title, QStringLiteral("暂无服务器时间参考数据"));
        if (clock().nowMs() - *fetchedAt > 86400000)
            co_return diagnosticFinding(id, DiagnosticStatus::skipped, title, QStringLiteral("参考数据已过期，下次联网后自动更新"));
        const qint64 drift = std::llabs(*offset);
        if (drift > 120000)
            co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("系统时间偏差较大"),
                              QStringLiteral("您的设备时间与标准时间相差约 %1 分钟").arg((drift + 59999) / 60000),
                              QStringLiteral("请在系统设置中开启自动同步时间，校正后重试"));
        co_return diagnosticFinding(id, DiagnosticStatus::passed, title, QStringLiteral("正常"));
    } catch (...) {
    }
    co_return diagnosticFinding(id, DiagnosticStatus::skipped, title, QStringLiteral("检测时出现异常，已跳过"));
}

DnsResolver platformDnsResolver()
{
    return [](QString host) -> QCoro::Task<DnsAnswer> {
        const QHash<QString, ApiHostTarget> map = apiHostMap();
        if (const auto it = map.constFind(host.toLower()); it != map.cend())
            co_return DnsAnswer{{it->address}, false};
        auto answer = std::make_shared<OneShot<DnsAnswer>>();
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [answer](const QHostInfo &info) {
            DnsAnswer a;
            a.lookupFailed = info.error() != QHostInfo::NoError;
            for (const QHostAddress &address : info.addresses())
                a.addresses.append(address.toString());
            answer->complete(a);
        });
        co_return co_await *answer;
    };
}

std::optional<QString> diagnosticDnsHost()
{
    const std::optional<QString> working = apiClient().workingDomain();
    if (!isPlaceholder(working))
        return working;
    const QStringList candidates = candidateApiHosts();
    if (!candidates.isEmpty())
        return candidates.first();
    return std::nullopt;
}

QStringList diagnosticApiHosts()
{
    QStringList hosts;
    const std::optional<QString> working = apiClient().workingDomain();
    if (!isPlaceholder(working))
        hosts.append(*working);
    for (const QString &host : candidateApiHosts()) {
        if (hosts.size() >= 3)
            break;
        if (!hosts.contains(host))
            hosts.append(host);
    }
    return hosts;
}

QCoro::Task<DiagnosticFinding> DnsResolutionCheck::run()
{
    const QString id = QStringLiteral("dns_resolution");
    std::optional<QString> host;
    try {
        host = m_host();
    } catch (...) {
    }
    if (!host)
        co_return diagnosticFinding(id, DiagnosticStatus::skipped, QStringLiteral("DNS 解析"), QStringLiteral("没有可用的服务器地址"));
    try {
        const std::optional<DnsAnswer> answer = co_await withTimeout(m_resolve(*host), kDnsLimitMs);
        if (answer) {
            if (!answer->addresses.isEmpty())
                co_return diagnosticFinding(id, DiagnosticStatus::passed, QStringLiteral("DNS 解析"), QStringLiteral("正常"));
            co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("DNS 解析失败"),
                              QStringLiteral("无法解析服务器域名"),
                              QStringLiteral("请尝试切换到其他网络，或将 DNS 设置为 ") + kPublicDnsAddress +
                                  QStringLiteral(" 后重试"));
        }
    } catch (...) {
    }
    co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("DNS 解析失败"), QStringLiteral("域名解析过程中遇到问题"),
                      QStringLiteral("请检查网络连接是否正常"));
}

ApiProbeOutcome classifyApiProbeReply(int status, const QList<std::pair<QByteArray, QByteArray>> &headers,
                                      const QByteArray &body, const QString &host)
{
    ApiProbeOutcome outcome;
    if (status == 200) {
        const Json doc = body.isEmpty() ? Json() : Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        if (doc.is_object() && doc.contains("code") && doc.contains("message")) {
            outcome.ok = true;
            return outcome;
        }
        outcome.portalFinding = portalFinding(QStringLiteral("收到了非预期的响应内容，可能处于需要登录的网络环境中"));
        return outcome;
    }
    if (status == 301 || status == 302) {
        QString location;
        for (const auto &[name, value] : headers)
            if (name.toLower() == "location")
                location = QString::fromUtf8(value).trimmed();
        if (!location.isEmpty() && !location.contains(host))
            outcome.portalFinding = portalFinding(QStringLiteral("请求被重定向到其他地址，可能处于需要登录的网络环境中"));
    }
    return outcome;
}

ApiProbeOutcome classifyApiProbeFailure(const ApiTransportError &error)
{
    ApiProbeOutcome outcome;
    if (error.kind == TransportErrorKind::certificateRejected)
        outcome.certificateFinding = diagnosticFinding(QStringLiteral("api_connectivity"), DiagnosticStatus::warning,
                                             QStringLiteral("网络环境可能不安全"),
                                             QStringLiteral("SSL 证书验证失败，可能处于拦截 HTTPS 的网络环境中"),
                                             QStringLiteral("请尝试切换到其他网络（如手机热点）后重试"));
    return outcome;
}

ApiProbe platformApiProbe(std::function<std::optional<quint16>()> tunnelPort)
{
    return [tunnelPort](QString host, bool viaAppProxy) -> QCoro::Task<ApiProbeOutcome> {
        try {
            std::optional<quint16> tunnel;
            // The app's own way: host-mapped names go direct, anything else
            // through the mixed port while the proxy runs.
            if (viaAppProxy && tunnelPort && !apiHostMap().contains(host.toLower()))
                tunnel = tunnelPort();
            TlsApiHttpClient client(tunnel);
            ApiHttpRequest request;
            request.host = host;
            request.path = kAppConfigProbePath;
            request.connectTimeoutMs = kApiProbeLimitMs;
            request.sendTimeoutMs = kApiProbeLimitMs;
            request.receiveTimeoutMs = kApiProbeLimitMs;
            request.headers.append({QByteArrayLiteral("X-Site"), QByteArrayLiteral("brindlewave")});
            request.headers.append(signRequest(QByteArrayLiteral("GET"), kAppConfigProbePath, QByteArray()));
            const ApiHttpResponse response = co_await client.send(std::move(request));
            co_return classifyApiProbeReply(response.status, response.headers, response.body, host);
        } catch (const ApiTransportError &error) {
            co_return classifyApiProbeFailure(error);
        } catch (...) {
        }
        co_return ApiProbeOutcome{};
    };
}

QCoro::Task<DiagnosticFinding> ApiConnectivityCheck::run()
{
    const QString id = QStringLiteral("api_connectivity");
    QStringList hosts;
    try {
        hosts = m_hosts();
    } catch (...) {
    }
    if (hosts.isEmpty())
        co_return diagnosticFinding(id, DiagnosticStatus::skipped, QStringLiteral("API 连通性"), QStringLiteral("没有可用的服务器地址"));
    bool directOk = false;
    bool proxyOk = false;
    std::optional<DiagnosticFinding> portal;
    std::optional<DiagnosticFinding> certificate;
    for (const QString &host : hosts) {
        for (const bool viaProxy : {false, true}) {
            ApiProbeOutcome outcome;
            try {
                outcome = co_await m_probe(host, viaProxy);
            } catch (...) {
            }
            if (!portal)
                portal = outcome.portalFinding;
            if (!certificate)
                certificate = outcome.certificateFinding;
            (viaProxy ? proxyOk : directOk) = (viaProxy ? proxyOk : directOk) || outcome.ok;
        }
        if (directOk && proxyOk)
            break;
    }
    if (directOk && proxyOk)
        co_return diagnosticFinding(id, DiagnosticStatus::passed, QStringLiteral("API 连通性"), QStringLiteral("正常"));
    if (!directOk && !proxyOk) {
        if (portal)
            co_return *portal;
        if (certificate)
            co_return *certificate;
        co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("无法连接到服务器"),
                          QStringLiteral("所有服务器地址均无法访问"), QStringLiteral("请检查网络连接，或尝试切换到其他网络环境"));
    }
    if (proxyOk)
        co_return diagnosticFinding(id, DiagnosticStatus::warning, QStringLiteral("本机直连受限但代理可达"),
                          QStringLiteral("不影响日常使用，已通过 ") + kDiagnosticProductName +
                              QStringLiteral(" 代理连通服务器"),
                          QStringLiteral("当前网络环境下建议保持 ") + kDiagnosticProductName +
                              QStringLiteral(" 处于已连接状态"));
    QStringList rivals;
    try {
        if (m_rivals)
            rivals = co_await m_rivals();
    } catch (...) {
    }
    if (!rivals.isEmpty()) {
        DiagnosticFinding f = diagnosticFinding(
            id, DiagnosticStatus::warning, QStringLiteral("核心代理通路异常"),
            QStringLiteral("直连可达，但通过 ") + kDiagnosticProductName + QStringLiteral(" 代理无法访问 API。检测到 ") +
                rivals.join(QStringLiteral("、")) + QStringLiteral(" 正在运行，可能干扰了系统代理"),
            QStringLiteral("请按下方处理方法关闭对方的\"系统代理 / TUN / 自启\"三个开关，或者回到首页查看代理冲突提示"));
        f.actionLabel = QStringLiteral("查看处理方法");
        f.action = {m_openGuide};
        co_return f;
    }
    co_return diagnosticFinding(id, DiagnosticStatus::warning, QStringLiteral("核心代理通路异常"),
                      QStringLiteral("直连可达，但通过 ") + kDiagnosticProductName + QStringLiteral(" 代理无法访问 API"),
                      QStringLiteral("请回到首页断开后重新连接，或在节点列表中切换到其他节点；若首页有黄色提示横幅，请按横幅处理代理冲突"));
}

QCoro::Task<DiagnosticFinding> NodeConnectivityCheck::run()
{
    const QString id = QStringLiteral("node_connectivity");
    const QString title = QStringLiteral("节点连通性");
    try {
        const QList<Group> groups = m_in.groups();
        if (groups.isEmpty())
            co_return diagnosticFinding(id, DiagnosticStatus::skipped, title, QStringLiteral("当前没有可用的代理组"));
        const Group *group = &groups.first();
        if (const std::optional<QString> current = m_in.currentGroupName())
            for (const Group &g : groups)
                if (g.name == *current) {
                    group = &g;
                    break;
                }
        std::optional<QString> proxy = m_in.selectedProxy(group->name);
        if (!proxy && !group->all.isEmpty())
            proxy = group->all.first().name;
        if (!proxy || proxy->isEmpty())
            co_return diagnosticFinding(id, DiagnosticStatus::skipped, title, QStringLiteral("未选择代理节点"));
        const std::optional<std::optional<qint64>> delay =
            co_await withTimeout(m_in.delayTest(m_in.testUrl(), *proxy), kNodeTestLimitMs);
        if (delay) {
            if (*delay && **delay > 0)
                co_return diagnosticFinding(id, DiagnosticStatus::passed, title, QStringLiteral("当前节点延迟 %1ms").arg(**delay));
            co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("当前节点无法连通"),
                              QStringLiteral("所选节点没有响应"),
                              QStringLiteral("请尝试切换到其他节点，或检查网络环境是否允许此类连接"));
        }
    } catch (...) {
    }
    co_return diagnosticFinding(id, DiagnosticStatus::failed, QStringLiteral("节点连通性测试超时"),
                      QStringLiteral("测试请求未能在限定时间内完成"),
                      QStringLiteral("当前网络环境可能不稳定，请稍后重试或切换节点"));
}

} // namespace bw
