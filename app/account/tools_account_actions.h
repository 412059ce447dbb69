#pragma once

// The tools page's two account entries: signing out and closing the app.
// Both ask first; sign-out then blocks the page behind an overlay until the
// teardown is over, because a tap that lands in the half-torn-down account
// would act for a session that no longer exists.

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

struct ToolsConfirmDialog
{
    QString title;
    QString text;
    QString cancelLabel;
    QString confirmLabel;
};

ToolsConfirmDialog signOutConfirmDialog();
ToolsConfirmDialog quitConfirmDialog();

// What the entries need of the page that shows them.
class ToolsPageSurface
{
public:
    virtual ~ToolsPageSurface() = default;
    // True only when the user chose the confirming button.
    virtual QCoro::Task<bool> confirm(ToolsConfirmDialog dialog) = 0;
    virtual bool isShown() const = 0;
    virtual void showBlockingOverlay() = 0;
    virtual void removeBlockingOverlay() = 0;
};

// The surface must outlive the run. Never throws.
QCoro::Task<> runToolsSignOut(ToolsPageSurface &page);
QCoro::Task<> runToolsQuit(ToolsPageSurface &page);

} // namespace bw
