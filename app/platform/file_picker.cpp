/*
 * Answers with the installed picker, or with a fallback that picks nothing, and reads a picked
 * file through the background pool, raising its own failures through failRead().
 */
#include "platform/file_picker.h"

#include "platform/background.h"
#include "platform/placeholder.h"

#include <QFile>

#include <stdexcept>

namespace bw {

QCoro::Task<std::optional<PickedFile>> FilePicker::pickSingleFile()
{
    placeholderReached(QStringLiteral("platform.filePicker"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<PickedFile>> FilePicker::pickImage()
{
    placeholderReached(QStringLiteral("platform.filePicker"));
    co_return std::nullopt;
}

FilePicker &filePicker()
{
    static FilePicker none;
    return installedFilePicker().currentOr(none);
}

namespace {

[[noreturn]] void failRead(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QString tooLargeText()
{
    return QStringLiteral("The file is larger than 16 MiB and was not read");
}

} // namespace

QCoro::Task<QByteArray> readPickedFile(PickedFile picked)
{
    if (picked.size > kPickedFileMaxBytes)
        failRead(tooLargeText());
    // The task owns a copy of the path, so it does not reach into this coroutine's frame.
    co_return co_await backgroundPool().run([path = picked.path]() -> QByteArray {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            failRead(file.errorString());
        // One byte over the cap is requested so that an excess shows: a 20 MiB file yields
        // 16777217 bytes and is refused, while one of exactly 16777216 passes.
        QByteArray bytes = file.read(kPickedFileMaxBytes + 1);
        if (bytes.size() > kPickedFileMaxBytes)
            failRead(tooLargeText());
        return bytes;
    });
}

} // namespace bw
