#pragma once

// The update dialog belongs to the self-update; the manual check and the
// upgrade banner reach it through this host, which the self-update installs.
// Without it nothing is shown and the dialog answers dismissed.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

struct UpdateDialogOptions
{
    // A tap outside closes the dialog.
    bool dismissible = true;
    // The offer came from the local cache, so it may be out of date.
    bool fromCache = false;
};

class UpdateDialogHost
{
public:
    virtual ~UpdateDialogHost() = default;
    // Shows the dialog modally and answers how it closed.
    virtual QCoro::Task<UpdateDialogResult> showUpdateDialog(UpdateInfo offer, UpdateDialogOptions options);
    // The version code (as text) whose dialog is showing, so one version is
    // never shown twice at once; none when no dialog shows.
    virtual std::optional<QString> shownUpdateVersion() const;
    virtual void setShownUpdateVersion(const QString &versionCode);
    virtual void clearShownUpdateVersion();
};
inline Replaceable<UpdateDialogHost *> &installedUpdateDialogHost() { return processWideSlot<UpdateDialogHost *>(); }
UpdateDialogHost &updateDialogHost();

} // namespace bw
