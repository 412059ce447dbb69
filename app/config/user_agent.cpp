/*
 * Chooses the user-agent text and puts it on outgoing requests. applyClientIdentity asks
 * effectiveUserAgent, which takes the user's globalUa or the default built from the package
 * version and passes the choice through sanitizeUserAgent. The only state kept here is the last
 * raw text warned about, so a bad setting does not fill the log with one line per request.
 */
#include "config/user_agent.h"

#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "models/state/shared_helpers.h"

#include <QNetworkRequest>

#include <optional>

namespace bw {

namespace {

std::optional<QString> &lastWarnedRaw()
{
    static std::optional<QString> raw;
    return raw;
}

} // namespace

QString defaultUserAgent(const QString &version)
{
    return QStringLiteral("Vornell/v") + version + QStringLiteral(" clash-verge Platform/macos");
}

QString defaultUserAgent()
{
    const auto &info = globalState().packageInfo();
    // Without package information the version is empty and the text starts with "Vornell/v
    // clash-verge".
    return defaultUserAgent(info ? info->version : QString());
}

QString sanitizeUserAgent(const QString &raw)
{
    QString out = raw;
    bool replaced = false;
    for (QChar &unit : out) {
        if (unit.unicode() < 32 || unit.unicode() > 126) {
            unit = u'?';
            replaced = true;
        }
    }
    // Compares the raw text, not the cleaned one: A, A warns once, but A, B, A warns three times.
    if (replaced && lastWarnedRaw() != raw) {
        lastWarnedRaw() = raw;
        appLog(QStringLiteral("[AppController] UA sanitised: contained non-ASCII bytes that would crash the platform "
                              "HTTP client (raw=\"") +
                   raw + QStringLiteral("\")"),
               LogLevel::warning);
    }
    return out;
}

QString effectiveUserAgent(ProviderContainer &container)
{
    const std::optional<QString> globalUa = container.read(patchClashConfigProvider).globalUa;
    return sanitizeUserAgent(firstNonBlank(globalUa, {defaultUserAgent()}));
}

void applyClientIdentity(QNetworkRequest &request, ProviderContainer &container)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, effectiveUserAgent(container));
}

void resetUserAgentWarningForTesting()
{
    lastWarnedRaw().reset();
}

} // namespace bw
