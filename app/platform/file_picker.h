#pragma once

// The platform's pickers: one file of any kind, or one image. They answer
// where the file is and how big it is, never its bytes, so a caller can
// refuse an oversized file before reading it.

#include "platform/replaceable.h"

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

inline Replaceable<FilePicker *> &installedFilePicker() { return processWideSlot<FilePicker *>(); }
FilePicker &filePicker();

} // namespace bw
