#include "platform/widget_save_file_dialog.h"

#include "platform/file_dialog_answer.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace bw {

QCoro::Task<std::optional<QString>> WidgetSaveFileDialog::choosePath(QString proposedName, QString initialDirectory)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), initialDirectory);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName.isEmpty() ? QString() : QDir(initialDirectory).filePath(proposedName));
    co_return co_await fileDialogAnswer(dialog);
}

void installWidgetSaveFileDialog()
{
    static WidgetSaveFileDialog dialog;
    // Once: a later call must not put it back over a picker a test installed.
    static const bool installed = [] {
        installedSaveFileDialog().exchange(&dialog);
        return true;
    }();
    (void)installed;
}

} // namespace bw
