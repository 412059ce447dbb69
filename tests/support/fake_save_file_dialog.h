#pragma once

// The user's side of the save dialog: answers the path set beforehand (none:
// cancelled), records what the dialog was opened with, and runs whileOpen
// before answering, so a test can look at the disk while the dialog shows.
//
//   FakeSaveFileDialog dialog;
//   const ScopedOverride<SaveFileDialog *> use(installedSaveFileDialog(), &dialog);
//   dialog.answer = root.file("out.log");

#include "platform/file_saving.h"

#include <functional>

namespace bw::test {

class FakeSaveFileDialog final : public SaveFileDialog
{
public:
    QCoro::Task<std::optional<QString>> choosePath(QString proposedName, QString initialDirectory) override
    {
        proposed = proposedName;
        directory = initialDirectory;
        ++opened;
        if (whileOpen)
            whileOpen();
        // A copy: QCoro moves from an lvalue handed to co_return.
        std::optional<QString> chosen = answer;
        co_return chosen;
    }

    std::optional<QString> answer;
    std::function<void()> whileOpen;
    QString proposed;
    QString directory;
    int opened = 0;
};

} // namespace bw::test
