/*
 * Turns a file dialog's signals into one awaitable answer: each handler captures the OneShot and
 * completes it, and the coroutine waits on it for the result.
 */
#include "platform/file_dialog_answer.h"

#include "platform/one_shot.h"

namespace bw {

QCoro::Task<std::optional<QString>> fileDialogAnswer(QPointer<QFileDialog> dialog)
{
    // Deleting on close is what makes destroyed fire for a dialog that goes away without a choice
    // or a rejection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    OneShot<std::optional<QString>> answer;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &path) mutable { answer.complete(std::optional<QString>(path)); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [answer]() mutable { answer.complete(std::optional<QString>()); });
    // Closed any other way (the window goes): a cancel.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::optional<QString>()); });
    dialog->open();
    // The outer optional belongs to the wait, the inner one to the user's choice; an empty one at
    // either level returns none.
    const std::optional<std::optional<QString>> chosen = co_await answer.wait(-1);
    co_return chosen ? *chosen : std::nullopt;
}

} // namespace bw
