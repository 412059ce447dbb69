#pragma once

namespace bw {

// What the heartbeat reports of the LAN clients the core sees. The LAN client
// tracker installs itself here once it runs; until then no client is seen.
class LanClientCountSource
{
public:
    virtual ~LanClientCountSource() = default;
    // The number of LAN clients listed now.
    virtual int currentCount() const { return 0; }
    // The count the last successful heartbeat reported.
    virtual int lastReportedCount() const { return m_lastReported; }
    // A negative count is stored as 0.
    virtual void setLastReportedCount(int count) { m_lastReported = count < 0 ? 0 : count; }

private:
    int m_lastReported = 0;
};

// The source in force: the installed one, else a built-in one that sees none.
LanClientCountSource &lanClientCountSource();
// Installs a source (not owned); nullptr restores the built-in one.
void setLanClientCountSource(LanClientCountSource *source);

} // namespace bw
