#pragma once

// Raised once the self-update installer begins its graceful shutdown (core
// shutdown and proxy stop) and never cleared: from then on a dying core is
// expected, and nothing tries to bring it back.

#include "platform/replaceable.h"

namespace bw {

class UpdateShutdownFlag final
{
public:
    bool isSet() const { return m_set; }
    void raise() { m_set = true; }

private:
    bool m_set = false;
};

UpdateShutdownFlag &updateShutdownFlag();
// Tests install a flag of their own, so raising it outlives no test.
inline Replaceable<UpdateShutdownFlag *> &installedUpdateShutdownFlag()
{
    return processWideSlot<UpdateShutdownFlag *>();
}

inline bool updateShutdownInProgress() { return updateShutdownFlag().isSet(); }
// The installer's name for the same flag.
inline void raiseUpdateExitInProgress() { updateShutdownFlag().raise(); }

} // namespace bw
