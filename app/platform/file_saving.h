#pragma once

// Saving a file where the user says: the platform's save dialog behind a
// seam (the screens install the real one; tests install a double), and the
// one writer that creates a file with its missing parents.

#include "platform/io_result.h"
#include "platform/replaceable.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class SaveFileDialog
{
public:
    virtual ~SaveFileDialog() = default;
    // The path the user chose, or none when the dialog was cancelled. The
    // dialog itself asks before a chosen file is replaced.
    virtual QCoro::Task<std::optional<QString>> choosePath(QString proposedName, QString initialDirectory) = 0;
};

// Without an installed dialog every save is cancelled: nothing can ask the user.
inline Replaceable<SaveFileDialog *> &installedSaveFileDialog() { return processWideSlot<SaveFileDialog *>(); }
SaveFileDialog &saveFileDialog();

// Opens the save dialog with an empty title, the proposed name and the
// initial directory (a leading "~/" or "~" removed). When a path was chosen
// and bytes is not empty, the bytes are written there. Answers the path, or
// none when cancelled; a failed write is thrown as std::runtime_error.
QCoro::Task<std::optional<QString>> pickSaveFilePath(QByteArray bytes, QString proposedName,
                                                     QString initialDirectory);

// The save dialog opened in the downloads directory (the temporary one when
// the platform has none) with the proposed name; the bytes are written once
// to the chosen path. Failures are thrown as pickSaveFilePath throws them.
QCoro::Task<std::optional<QString>> exportFileViaSaveDialog(QString fileName, QByteArray bytes);

// Creates the file and its missing parent directories when it is not there,
// then replaces its content with bytes (through a temporary file renamed
// over it, so a failed write leaves the old content). A file the user saves
// gets the usual mode 0644 unless privateFile.
IoResult writeFileCreatingParent(const QString &path, const QByteArray &bytes, bool privateFile = false);

} // namespace bw
