#pragma once

// What the pages ask of the app controller's feedback and of the core
// recovery: dialogs above every page, the message dialog, short notices, the
// guarded run of a controller step, and the recovery state the connect block
// shows. The controller and the recovery manager install their own; the
// defaults go through GlobalState and report an idle recovery.

#include "models/records/core_start_outcomes.h"

#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class PageFeedback
{
public:
    virtual ~PageFeedback() = default;

    // A modal dialog above all pages, named by its QML document; done gets
    // what it closed with, nothing when dismissed or when it cannot be shown.
    virtual void showAppDialog(const QString &dialog, const QVariantMap &properties,
                               std::function<void(std::optional<QVariant>)> done) = 0;
    // The message dialog ("tip" unless titled): true only for Confirm.
    virtual void showMessage(const QString &message, const QString &title, bool cancelable,
                             std::function<void(std::optional<bool>)> done) = 0;
    // A 3 s notice above the page that asks; nothing once that page is gone.
    virtual void pushMessage(QObject *context, const QString &text) = 0;
    // Runs a step of the controller. A failure is logged as
    // "<title> ===> <error>, <stack trace>" (warning) and told to the user, as
    // a notice when silent, else in a dialog titled title; it yields nothing.
    virtual QCoro::Task<std::optional<QVariant>> safeRun(std::function<QCoro::Task<QVariant>()> step,
                                                         QString title, bool silence) = 0;
};

PageFeedback &pageFeedback();
// nullptr restores the default. The caller keeps the object alive while installed.
void setPageFeedback(PageFeedback *feedback);

// The text a failed step shows: the one fixed text for the two profile I/O
// budget failures, the error's own text otherwise.
QString userFacingErrorText(const std::exception_ptr &error);

// The core recovery as the connect block and the TUN card see it.
class CoreRecoveryView : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual CoreRecoveryUiSnapshot snapshot() const = 0;
    // Set by the connect block when a recovery still runs 10 s after it began.
    virtual bool longRecovery() const = 0;
    virtual void setLongRecovery(bool on) = 0;
    // A retry the user asked for; the text of a failure, nothing on success.
    virtual QCoro::Task<std::optional<QString>> userManualRetry(bool bypassCooldown) = 0;

signals:
    // After every change of snapshot() or longRecovery().
    void changed();
};

CoreRecoveryView &coreRecoveryView();
void setCoreRecoveryView(CoreRecoveryView *view);

} // namespace bw
