#pragma once

// The save dialog of the desktop: Qt's file dialog, non-modal to the event
// loop (the coroutine waits for its answer).

#include "platform/file_saving.h"

namespace bw {

class WidgetSaveFileDialog final : public SaveFileDialog
{
public:
    QCoro::Task<std::optional<QString>> choosePath(QString proposedName, QString initialDirectory) override;
};

// Installs one for the process; later calls do nothing.
void installWidgetSaveFileDialog();

} // namespace bw
