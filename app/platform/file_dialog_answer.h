#pragma once

// The answer of one of Qt's file dialogs, waited for without a nested event
// loop: the chosen path, or none when it was cancelled or closed any other
// way. The dialog is opened here and deletes itself on close.

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

QCoro::Task<std::optional<QString>> fileDialogAnswer(QPointer<QFileDialog> dialog);

} // namespace bw
