#include "platform/widget_save_file_dialog.h"

#include "platform/one_shot.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace bw {

QCoro::Task<std::optional<QString>> WidgetSaveFileDialog::choosePath(QString proposedName, QString initialDirectory)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), initialDirectory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName.isEmpty() ? QString() : QDir(initialDirectory).filePath(proposedName));
    OneShot<std::optional<QString>> answer;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &path) mutable { answer.complete(std::optional<QString>(path)); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [answer]() mutable { answer.complete(std::optional<QString>()); });
    // Closed any other way (the window goes): a cancel.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::optional<QString>()); });
    dialog->open();
    const std::optional<std::optional<QString>> chosen = co_await answer.wait(-1);
    co_return chosen ? *chosen : std::nullopt;
}

void installWidgetSaveFileDialog()
{
    static WidgetSaveFileDialog dialog;
    static const bool installed = [] {
        installedSaveFileDialog().exchange(&dialog);
        return true;
    }();
    (void)installed;
}

} // namespace bw
