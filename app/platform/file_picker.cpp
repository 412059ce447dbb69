#include "platform/file_picker.h"

namespace bw {

QCoro::Task<std::optional<PickedFile>> FilePicker::pickSingleFile()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<PickedFile>> FilePicker::pickImage()
{
    co_return std::nullopt;
}

FilePicker &filePicker()
{
    static FilePicker none;
    return installedFilePicker().currentOr(none);
}

} // namespace bw
