#include "stats/diagnostic_header_lines.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"
#include "shell/app_shell_host.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace bw {

namespace {

ClashConfig coreSettings()
{
    ProviderContainer *container = installedRootContainer().current();
    if (!container)
        throw std::runtime_error("no application state");
    return container->read(patchClashConfigProvider);
}

template <class T>
std::optional<T> captured(const std::function<T()> &read, const char *field)
{
    try {
        return read();
    } catch (...) {
        appLog(QStringLiteral("[UploadBundleBuilder] capture %1 failed: ").arg(QLatin1String(field)) +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
        return std::nullopt;
    }
}

} // namespace

ConfiguredStateCapture captureConfiguredState(const ConfiguredStateReaders &readers)
{
    const std::function<QString()> mode = readers.mode ? readers.mode : [] {
        const std::string_view name = memberName(coreSettings().mode);
        return QString::fromLatin1(name.data(), qsizetype(name.size()));
    };
    const std::function<bool()> tun = readers.tun ? readers.tun : [] { return coreSettings().tun.enable; };
    ConfiguredStateCapture capture;
    capture.mode = captured(mode, "mode");
    capture.tun = captured(tun, "tun");
    return capture;
}

QStringList configuredModeHeaderLines(const ConfiguredStateCapture &capture)
{
    return configuredModeHeaderLines(capture.mode, capture.tun);
}

QStringList configuredModeHeaderLines(const std::optional<QString> &mode, std::optional<bool> tun)
{
    const QString tunText = tun ? (*tun ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("unknown");
    return {QStringLiteral("Client-Configured-Mode: ") + mode.value_or(QStringLiteral("unknown"))
            + QStringLiteral(" (tun=") + tunText + QStringLiteral(")")};
}

} // namespace bw
