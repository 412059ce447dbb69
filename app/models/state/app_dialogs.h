#pragma once

// A named dialog that code may close again: GlobalState::showAppDialog with
// the dialog's id handed back, and the close that answers its asker and asks
// the dialog host to take it off the screen.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace bw {

// The dialog host's side: it hears which dialog to take down.
class AppDialogCloseRequests final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void closeRequested(int id);
};
AppDialogCloseRequests &appDialogCloseRequests();

// showAppDialog's id of the dialog; 0 when none was shown (done then already
// heard nothing).
int showClosableAppDialog(const QString &name, const QVariantMap &properties,
                          std::function<void(std::optional<QVariant>)> done);
// The asker hears result, then the host closes the dialog; nothing for a
// dialog already answered.
void closeAppDialog(int id, const QVariant &result);

} // namespace bw
