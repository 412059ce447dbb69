#include "platform/warning_gate.h"

#include "models/state/app_log.h"
#include "platform/clock.h"

#include <exception>

namespace bw {

void WarningGate::warn(const QString &line)
{
    const qint64 now = clock().monotonicMs();
    if (m_windowStartMs && now - *m_windowStartMs < m_windowMs) {
        ++m_heldBack;
        return;
    }
    m_windowStartMs = now;
    const int held = m_heldBack;
    m_heldBack = 0;
    try {
        appLog(held > 0 ? line + QStringLiteral(" (+%1 more in last window)").arg(held) : line, LogLevel::warning);
    } catch (const std::exception &) {
        // A log line is never worth a failure of the work it describes.
    }
}

void WarningGate::reset()
{
    m_windowStartMs.reset();
    m_heldBack = 0;
}

} // namespace bw
