#include "platform/widget_file_picker.h"

#include "platform/file_dialog_answer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace bw {

namespace {

QCoro::Task<std::optional<PickedFile>> pickOne(QString nameFilter)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), QDir::homePath());
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    const std::optional<QString> chosen = co_await fileDialogAnswer(dialog);
    if (!chosen)
        co_return std::nullopt;
    // The size as the file stands now; the reader checks it again on the
    // open file, so a file that grows past the cap is still refused.
    const QFileInfo info(*chosen);
    if (!info.isFile())
        co_return std::nullopt;
    co_return PickedFile{info.fileName(), info.absoluteFilePath(), info.size()};
}

} // namespace

QCoro::Task<std::optional<PickedFile>> WidgetFilePicker::pickSingleFile()
{
    co_return co_await pickOne(QString());
}

QCoro::Task<std::optional<PickedFile>> WidgetFilePicker::pickImage()
{
    co_return co_await pickOne(QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
}

void installWidgetFilePicker()
{
    static WidgetFilePicker picker;
    // Once: a later call must not put it back over a picker a test installed.
    static const bool installed = [] {
        installedFilePicker().exchange(&picker);
        return true;
    }();
    (void)installed;
}

} // namespace bw
