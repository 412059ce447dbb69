#include "system_proxy/elevated_clear.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/system_proxy_manager.h"

#include <exception>

namespace bw {

namespace {

} // namespace

QString buildNetworksetupClearScript(const QStringList &services)
{
    const QString tool = alarmedNetworksetup();
    QStringList commands;
    for (const QString &service : services) {
        const QString tail = QLatin1Char(' ') + shellSingleQuote(service) + QStringLiteral(" off");
        for (const char *flag : {"-setwebproxystate", "-setsecurewebproxystate", "-setsocksfirewallproxystate"})
            commands << tool + QLatin1String(flag) + tail;
    }
    return commands.join(QStringLiteral(" ; ")) + QStringLiteral(" ; true");
}

QCoro::Task<ElevatedRunResult> runElevatedClear(QList<ServiceProxySetting> leftovers)
{
    const QStringList enabled = co_await listServicesForElevation();
    if (enabled.isEmpty()) {
        appLog(QStringLiteral("[elevated-proxy] clear: no network services enumerated"), LogLevel::warning);
        co_return ElevatedRunResult{ElevatedRunOutcome::failed, -1};
    }
    // Another program's proxy on a service stays as it is, with rights or not.
    const QStringList services = co_await servicesWithOurProxy(enabled, ourProxyPort(), leftovers);
    if (services.isEmpty()) {
        appLog(QStringLiteral("[elevated-proxy] clear: no service holds our proxy"));
        co_return ElevatedRunResult{ElevatedRunOutcome::ok, 0};
    }
    co_return co_await runAdminShell(buildNetworksetupClearScript(services), QStringLiteral("clear"));
}

QCoro::Task<bool> elevatedClearSystemProxy()
{
    return elevatedClearSystemProxyOf({});
}

QCoro::Task<bool> elevatedClearSystemProxyOf(QList<ServiceProxySetting> leftovers)
{
    try {
        const ElevatedRunResult r = co_await runElevatedClear(leftovers);
        if (r.outcome == ElevatedRunOutcome::ok) {
            co_await clock().sleep(kReadbackPauseMs);
            const bool cleared = co_await confirmSystemProxyCleared(ourProxyPort(), leftovers);
            appLog(QStringLiteral("[proxy] elevated-clear ") +
                   (cleared ? QStringLiteral("confirmed cleared") : QStringLiteral("authorized-but-still-NOT-cleared")));
            co_return cleared;
        }
        appLog(QStringLiteral("[proxy] elevated-clear not authorized (cancelled=") +
               boolText(r.outcome == ElevatedRunOutcome::userCancelled) + QStringLiteral(" osascriptExit=") +
               QString::number(r.exitCode) + QLatin1Char(')'));
    } catch (...) {
        appLog(QStringLiteral("[proxy] elevated-clear threw: ") + exceptionText(std::current_exception()) +
                   QLatin1Char('\n'),
               LogLevel::warning);
    }
    co_return false;
}

void setMacosSystemProxyResidual(bool value)
{
    QString error;
    try {
        if (preferences().setBool(QString::fromLatin1(kMacosSystemProxyResidualKey), value))
            return;
        error = QStringLiteral("prefs flush returned false");
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    appLog(QStringLiteral("[macos-residual] setMacosSystemProxyResidual(") + boolText(value) +
               QStringLiteral(") failed: ") + error,
           LogLevel::warning);
}

bool getMacosSystemProxyResidual()
{
    try {
        return preferences().getBool(QString::fromLatin1(kMacosSystemProxyResidualKey)).value_or(false);
    } catch (...) {
        appLog(QStringLiteral("[macos-residual] getMacosSystemProxyResidual failed → false: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    return false;
}

} // namespace bw
