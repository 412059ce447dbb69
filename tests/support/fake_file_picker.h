#pragma once

// A file picker that answers what the test put in and counts its calls.

#include "platform/file_picker.h"

namespace bw::test {

class RecordingFilePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickSingleFile() override
    {
        ++files;
        co_return std::optional<PickedFile>(file); // a plain co_return would move the member
    }
    QCoro::Task<std::optional<PickedFile>> pickImage() override
    {
        ++images;
        co_return std::optional<PickedFile>(image);
    }
    std::optional<PickedFile> file, image;
    int files = 0, images = 0;
};

} // namespace bw::test
