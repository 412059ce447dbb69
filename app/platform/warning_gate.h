#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace bw {

// Keeps a failure that repeats from flooding the log: at most one line
// per window, the next one after it saying how many were held back
// (" (+N more in last window)"). Windows run on the clock seam's monotonic time.
class WarningGate final
{
public:
    static constexpr qint64 kDefaultWindowMs = 60000;

    explicit WarningGate(qint64 windowMs = kDefaultWindowMs) : m_windowMs(windowMs) {}

    // The line to write now, with the count of the lines held back since the
    // last one; nothing when a line went out less than one window ago, in
    // which case this one is only counted.
    std::optional<QString> admit(const QString &line);
    // Lines counted since the last one that was logged.
    int heldBack() const { return m_heldBack; }
    void reset();

private:
    qint64 m_windowMs;
    std::optional<qint64> m_windowStartMs;
    int m_heldBack = 0;
};

} // namespace bw
