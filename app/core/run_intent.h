#pragma once

// The two process-wide wishes about running the proxy that several services
// read: whether the user wants it running, and whether a start was asked for
// in this session.

#include <QString>

namespace bw {

class DesiredRunState final
{
public:
    static DesiredRunState &instance();
    bool desired() const { return m_desired; }
    // Logs "[desired] <value> (reason=<reason>)" when the value changes; an
    // unchanged value is neither stored nor logged.
    void setDesired(bool value, const QString &reason);

private:
    bool m_desired = false;
};

class StartIntent final
{
public:
    static StartIntent &instance();
    bool started() const { return m_started; }
    // Set by every start that passed its preconditions; only sign-out clears it.
    void set(bool value) { m_started = value; }

private:
    bool m_started = false;
};

} // namespace bw
