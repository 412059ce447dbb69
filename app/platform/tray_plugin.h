#pragma once

// The tray icon beside the clock: its picture, tooltip, title and context
// menu, and the presses and menu clicks it reports. The screens install the
// desktop's one; without it there is no tray, and nothing is drawn.

#include "platform/replaceable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

enum class TrayMenuItemKind
{
    normal,
    checkbox,
    separator,
    submenu,
};

struct TrayMenuItem
{
    // Unique within one menu; a click names its item by it.
    qint64 id = 0;
    TrayMenuItemKind kind = TrayMenuItemKind::normal;
    QString label;
    bool checked = false;
    bool disabled = false;
    QList<TrayMenuItem> submenu;
    // Run by the owner of the menu, never by the plug-in.
    std::function<void()> click;
};

// The item with the id, searching submenus too; null when none has it.
const TrayMenuItem *findTrayMenuItem(const QList<TrayMenuItem> &items, qint64 id);
// The item where the path points (its index in the list, then in each
// submenu down to it); null when the path leads nowhere.
const TrayMenuItem *trayMenuItemAt(const QList<TrayMenuItem> &items, const QList<int> &path);

enum class TrayIconPosition
{
    left,
    right,
};

struct TrayIcon
{
    // A bundled asset path ("assets/images/...").
    QString path;
    // A picture the platform recolours to fit the bar (only its alpha counts).
    bool isTemplate = false;
    TrayIconPosition position = TrayIconPosition::left;
    int size = 18;
};

enum class TrayEventKind
{
    leftPress,
    rightPress,
    release,
    menuItemClick,
};

struct TrayEvent
{
    TrayEventKind kind = TrayEventKind::leftPress;
    // The clicked item for menuItemClick.
    qint64 itemId = 0;
    // Where that item stands in the menu (see trayMenuItemAt), when the
    // plug-in says: ids are reused once they wrap, and a menu of tens of
    // thousands of lines holds some of them twice.
    QList<int> itemPath;
};

class TrayPlugin
{
public:
    using Listener = std::function<void(const TrayEvent &)>;

    virtual ~TrayPlugin() = default;
    virtual void setIcon(const TrayIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // None when the title was set, else why not.
    virtual QCoro::Task<std::optional<QString>> setTitle(QString title) = 0;
    // Replaces the whole menu.
    virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
    // Shows the menu at the pointer, the application brought to the front.
    virtual void popUpContextMenu() = 0;
    // Removes the icon; later calls draw nothing.
    virtual void destroy() = 0;
    // Whether the desktop has a tray to put the icon in right now.
    virtual bool hasTrayHost() const = 0;
    // The one receiver of the tray's events; an empty one drops them.
    virtual void setListener(Listener listener) = 0;
};

// Without an installed plug-in there is no tray: no host, nothing drawn, and
// a title is refused.
inline Replaceable<TrayPlugin *> &installedTrayPlugin() { return processWideSlot<TrayPlugin *>(); }
TrayPlugin &trayPlugin();

} // namespace bw
