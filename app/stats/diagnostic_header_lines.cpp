/*
 * Builds one header line from two independent optionals, so a missing mode still shows the tun
 * value, as in "unknown (tun=true)".
 */
#include "stats/diagnostic_header_lines.h"

namespace bw {

QStringList configuredModeHeaderLines(const std::optional<QString> &mode, std::optional<bool> tun)
{
    const QString tunText = tun ? (*tun ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("unknown");
    return {QStringLiteral("Client-Configured-Mode: ") + mode.value_or(QStringLiteral("unknown"))
            + QStringLiteral(" (tun=") + tunText + QStringLiteral(")")};
}

} // namespace bw
