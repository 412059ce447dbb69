#pragma once

// The "检查更新" controls of the account page and the sign-in pages share one
// manual update check: it runs as a guarded controller step, counts on the
// update badge while it runs, never starts while one runs, and hands a found
// update to the update dialog.

#include "models/records/update_info.h"
#include "platform/replaceable.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// What the check reaches in the self-update room, which is built later.
class ManualUpdateHooks
{
public:
    virtual ~ManualUpdateHooks() = default;
    // The update the service offers now; none when the app is current. Until
    // the self-update attaches, nothing is found.
    virtual QCoro::Task<std::optional<UpdateInfo>> manualCheckForUpdate();
    // Where a found update goes: by default the update dialog flow, not
    // awaited; dismissible by a tap outside only when the update is not
    // required.
    virtual void showUpdateDialogFlow(const UpdateInfo &info, bool dismissible);
};
inline Replaceable<ManualUpdateHooks *> &installedManualUpdateHooks() { return processWideSlot<ManualUpdateHooks *>(); }
ManualUpdateHooks &manualUpdateHooks();

// The check entry; does nothing while a manual check runs. Never throws.
QCoro::Task<> startManualUpdateCheck();

// The update dialog for an offer the manual check found: modal, closed by a
// tap outside unless the update is required. However it closes, the
// shown-version guard is released when it still names this offer, so a
// later check can show the same version again; "check again" runs the
// manual check entry once more. Never throws.
QCoro::Task<> showUpdateDialogFlow(UpdateInfo offer);

} // namespace bw
