#include "system_proxy/system_dns.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/process_runner.h"
#include "system_proxy/proxy_inspector.h"

#include <QRegularExpression>

namespace bw {
namespace {

constexpr const char *kRoutePath = "/sbin/route";

QCoro::Task<std::optional<QString>> runForOutput(QString program, QStringList arguments)
{
    ProcessRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.timeoutMs = SystemDnsController::kToolLimitMs;
    const ProcessResult result = co_await processRunner().run(std::move(request));
    if (result.failedToStart || result.timedOut)
        co_return std::nullopt;
    co_return QString::fromUtf8(result.standardOutput);
}

} // namespace

QString dnsRescueServer()
{
    const QString fromEnvironment = qEnvironmentVariable(kDnsRescueServerEnvironmentVariable).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const std::optional<QString> stored = preferences().getString(QString::fromLatin1(kDnsRescueServerPreferenceKey));
    if (stored && !stored->trimmed().isEmpty())
        return stored->trimmed();
    return QString::fromLatin1(kDnsRescueServerDefault);
}

std::optional<QString> defaultRouteInterface(const QString &routeOutput)
{
    for (const QString &line : routeOutput.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("interface:")))
            continue;
        const QStringList parts = line.trimmed().split(QLatin1Char(' '));
        if (parts.size() != 2 || parts.at(1).isEmpty())
            return std::nullopt;
        return parts.at(1);
    }
    return std::nullopt;
}

std::optional<QString> serviceForDevice(const QString &serviceOrder, const QString &device)
{
    if (device.isEmpty())
        return std::nullopt;
    // The closing parenthesis keeps en1 from matching the block of en10.
    const QString needle = QStringLiteral("Device: ") + device + QLatin1Char(')');
    QString block;
    for (const QString &candidate : serviceOrder.split(QStringLiteral("\n\n"))) {
        if (candidate.contains(needle)) {
            block = candidate;
            break;
        }
    }
    if (block.isEmpty())
        return std::nullopt;
    static const QRegularExpression numbered(QStringLiteral("^\\((\\d+)\\) (.*)$"));
    for (const QString &line : block.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = numbered.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(2).trimmed();
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

QStringList parseDnsServers(const QString &output)
{
    const QString text = output.trimmed();
    if (text.contains(QLatin1String("There aren't any DNS Servers set on")))
        return {};
    QStringList servers;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString address = line.trimmed();
        if (!address.isEmpty())
            servers.append(address);
    }
    return servers;
}

QCoro::Task<std::optional<QString>> SystemDnsController::primaryNetworkService()
{
    const std::optional<QString> route = co_await runForOutput(
        QString::fromLatin1(kRoutePath), {QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("default")});
    if (!route)
        co_return std::nullopt;
    const std::optional<QString> device = defaultRouteInterface(*route);
    if (!device)
        co_return std::nullopt;
    const std::optional<QString> order = co_await runForOutput(QString::fromLatin1(kNetworksetupPath),
                                                               {QStringLiteral("-listnetworkserviceorder")});
    if (!order)
        co_return std::nullopt;
    co_return serviceForDevice(*order, *device);
}

QCoro::Task<std::optional<QStringList>> SystemDnsController::readServersOf(QString service)
{
    const std::optional<QString> output = co_await runForOutput(QString::fromLatin1(kNetworksetupPath),
                                                                {QStringLiteral("-getdnsservers"), service});
    if (!output)
        co_return std::nullopt;
    co_return parseDnsServers(*output);
}

QCoro::Task<std::optional<QStringList>> SystemDnsController::readSystemDnsServers()
{
    const std::optional<QString> service = co_await primaryNetworkService();
    if (!service)
        co_return std::nullopt;
    std::optional<QStringList> servers = co_await readServersOf(*service);
    if (servers)
        m_saved = servers;
    co_return servers;
}

QCoro::Task<void> SystemDnsController::restoreSystemDns(bool restoreSaved)
{
    try {
        // Nothing saved means nothing of ours was ever written: the tools are
        // not even asked for the service.
        if (restoreSaved && !m_saved)
            co_return;
        const std::optional<QString> service = co_await primaryNetworkService();
        if (!service)
            co_return;
        QStringList list;
        if (restoreSaved) {
            if (!m_saved)
                co_return;
            list = *m_saved;
        } else {
            const std::optional<QStringList> current = co_await readServersOf(*service);
            if (!current)
                co_return;
            const QString rescue = dnsRescueServer();
            // A list that already holds the resolver is not remembered: it
            // would make a later restore write the resolver back.
            if (current->contains(rescue))
                co_return;
            m_saved = current;
            list = *current + QStringList{rescue};
        }
        QStringList arguments{QStringLiteral("-setdnsservers"), *service};
        if (list.isEmpty())
            arguments.append(QStringLiteral("Empty"));
        else
            arguments.append(list);
        ProcessRequest request;
        request.program = QString::fromLatin1(kNetworksetupPath);
        request.arguments = std::move(arguments);
        request.timeoutMs = kToolLimitMs;
        (void)co_await processRunner().run(std::move(request));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[dns] restoreSystemDns failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
}

SystemDnsController &systemDnsController()
{
    static SystemDnsController controller;
    return installedSystemDnsController().currentOr(controller);
}

} // namespace bw
