#pragma once

// What the diagnostics reach of the rooms after them (self-update's trouble
// screen and fresh download). app_entry installs the owners; until they are
// built each default says so through its placeholder.

#include "platform/replaceable.h"

namespace bw {

class DiagnosticsNeighbours
{
public:
    virtual ~DiagnosticsNeighbours() = default;
    // The local-data trouble screen for a core that fails to start.
    virtual void openCoreTroubleScreen();
    // The installer download page of the latest version, in the browser.
    virtual void openRecoveryDownload();
};

DiagnosticsNeighbours &diagnosticsNeighbours();
inline Replaceable<DiagnosticsNeighbours *> &installedDiagnosticsNeighbours()
{
    return processWideSlot<DiagnosticsNeighbours *>();
}

} // namespace bw
