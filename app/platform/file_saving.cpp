/*
 * Asks for a destination and writes the bytes there. exportFileViaSaveDialog() chooses the
 * starting directory and hands over to pickSaveFilePath(), which awaits the dialog and passes a
 * chosen path to writeFileCreatingParent(). A failed write comes back as an IoResult, which
 * pickSaveFilePath() turns into an exception.
 */
#include "platform/file_saving.h"

#include "platform/paths.h"

#include <stdexcept>

namespace bw {

namespace {

class NoSaveFileDialog final : public SaveFileDialog
{
public:
    QCoro::Task<std::optional<QString>> choosePath(QString, QString) override { co_return std::nullopt; }
};

QString withoutHome(QString directory)
{
    // Tested before the bare tilde: otherwise "~/Music" would become "/Music", an absolute path,
    // instead of "Music".
    if (directory.startsWith(QLatin1String("~/")))
        return directory.mid(2);
    if (directory.startsWith(QLatin1Char('~')))
        return directory.mid(1);
    return directory;
}

} // namespace

SaveFileDialog &saveFileDialog()
{
    static NoSaveFileDialog none;
    return installedSaveFileDialog().currentOr(none);
}

QCoro::Task<std::optional<QString>> pickSaveFilePath(QByteArray bytes, QString proposedName, QString initialDirectory)
{
    const std::optional<QString> path =
        co_await saveFileDialog().choosePath(std::move(proposedName), withoutHome(std::move(initialDirectory)));
    // With empty bytes the chosen path is still returned, but nothing is written to it here.
    if (path && !bytes.isEmpty()) {
        if (const IoResult written = writeFileCreatingParent(*path, bytes); !written)
            throw std::runtime_error(written.error.toStdString());
    }
    co_return path;
}

QCoro::Task<std::optional<QString>> exportFileViaSaveDialog(QString fileName, QByteArray bytes)
{
    QString directory = Paths::downloadsDir();
    if (directory.isEmpty())
        directory = Paths::tempDir();
    co_return co_await pickSaveFilePath(std::move(bytes), std::move(fileName), std::move(directory));
}

IoResult writeFileCreatingParent(const QString &path, const QByteArray &bytes, bool privateFile)
{
    if (path.isEmpty())
        return IoResult::failure(QStringLiteral("no file path"));
    return atomicReplace(path, bytes, privateFile);
}

} // namespace bw
