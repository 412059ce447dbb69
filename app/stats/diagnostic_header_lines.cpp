#include "stats/diagnostic_header_lines.h"

#include <algorithm>

namespace bw {

QStringList configuredModeHeaderLines(const std::optional<QString> &mode, std::optional<bool> tun)
{
    const QString tunText = tun ? (*tun ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("unknown");
    return {QStringLiteral("Client-Configured-Mode: ") + mode.value_or(QStringLiteral("unknown"))
            + QStringLiteral(" (tun=") + tunText + QStringLiteral(")")};
}

QString invokeHealthEntryText(const QString &actionName, const QList<InvokeOutcome> &outcomes)
{
    const auto failed = std::count_if(outcomes.cbegin(), outcomes.cend(), [](const InvokeOutcome &o) { return !o.ok; });
    return actionName + QStringLiteral(": ") + QString::number(failed) + QLatin1Char('/')
           + QString::number(outcomes.size()) + QStringLiteral(" fail");
}

} // namespace bw
