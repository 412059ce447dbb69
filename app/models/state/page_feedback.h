#pragma once

// What the pages ask of the app controller's feedback: dialogs above every
// page, the message dialog, short notices and the guarded run of a controller
// step. The controller installs its own; the default goes through GlobalState.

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

} // namespace bw
