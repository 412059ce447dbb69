#include "platform/widget_file_picker.h"

#include "platform/one_shot.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace bw {

namespace {

QCoro::Task<std::optional<PickedFile>> pickOne(QString nameFilter)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    OneShot<std::optional<QString>> answer;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &path) mutable { answer.complete(std::optional<QString>(path)); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [answer]() mutable { answer.complete(std::optional<QString>()); });
    // Closed any other way (the window goes): a cancel.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::optional<QString>()); });
    dialog->open();
    const std::optional<std::optional<QString>> chosen = co_await answer.wait(-1);
    if (!chosen || !*chosen)
        co_return std::nullopt;
    // The size as the file stands now; the reader checks it again on the
    // open file, so a file that grows past the cap is still refused.
    const QFileInfo info(**chosen);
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
    static const bool installed = [] {
        installedFilePicker().exchange(&picker);
        return true;
    }();
    (void)installed;
}

} // namespace bw
