/*
 * Reads and writes text on Qt's application clipboard, reporting failure when Qt provides none.
 */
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

Expected<std::optional<QString>, QString> GuiClipboard::readText()
{
    QClipboard *board = QGuiApplication::clipboard();
    if (board == nullptr)
        return unexpected(QStringLiteral("no clipboard"));
    const QString text = board->text();
    // A null string means no text and gives an empty optional; an empty but non-null one is
    // returned as text.
    if (text.isNull())
        return std::optional<QString>();
    return std::optional<QString>(text);
}

} // namespace bw
