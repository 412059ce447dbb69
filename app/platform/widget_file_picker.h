#pragma once

// The desktop's open dialog behind the platform's pickers: Qt's file dialog,
// non-modal to the event loop (the coroutine waits for its answer).

#include "platform/file_picker.h"

namespace bw {

class WidgetFilePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<PickedFile>> pickSingleFile() override;
    QCoro::Task<std::optional<PickedFile>> pickImage() override;
};

// Installs one for the process; later calls do nothing.
void installWidgetFilePicker();

} // namespace bw
