#pragma once

// The platform's pickers: one file of any kind, or one image. They answer
// where the file is and how big it is, never its bytes, so a caller can
// refuse an oversized file before reading it.

#include "platform/replaceable.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

struct PickedFile
{
    // The file name without its directory.
    QString name;
    QString path;
    qint64 size = 0;
    bool operator==(const PickedFile &) const = default;
};

class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // None when the user cancelled. Without a window there is nothing to
    // pick from.
    virtual QCoro::Task<std::optional<PickedFile>> pickSingleFile();
    virtual QCoro::Task<std::optional<PickedFile>> pickImage();
};

// Picked files are read whole into memory; anything larger is refused.
inline constexpr qint64 kPickedFileMaxBytes = 16777216;

// The picked file's bytes, read on the background pool; throws
// std::runtime_error when it is over the cap (checked before reading and
// again on the open file, which may have grown) or cannot be read.
QCoro::Task<QByteArray> readPickedFile(PickedFile file);

inline Replaceable<FilePicker *> &installedFilePicker() { return processWideSlot<FilePicker *>(); }
FilePicker &filePicker();

} // namespace bw
