#include "platform/gui_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace bw {

bool GuiClipboard::setText(const QString &text)
{
    QClipboard *board = QGuiApplication::clipboard();
    if (board == nullptr)
        return false;
    board->setText(text);
    return true;
}

} // namespace bw
