/*
 * Passes one line per window and counts the rest, which the next passed line reports.
 */
#include "platform/warning_gate.h"

#include "platform/clock.h"

namespace bw {

std::optional<QString> WarningGate::admit(const QString &line)
{
    const qint64 now = clock().monotonicMs();
    // A line exactly m_windowMs after the last one passes; held lines do not extend the window.
    if (m_windowStartMs && now - *m_windowStartMs < m_windowMs) {
        ++m_heldBack;
        return std::nullopt;
    }
    m_windowStartMs = now;
    const int held = m_heldBack;
    m_heldBack = 0;
    return held > 0 ? line + QStringLiteral(" (+%1 more in last window)").arg(held) : line;
}

void WarningGate::reset()
{
    m_windowStartMs.reset();
    m_heldBack = 0;
}

} // namespace bw
