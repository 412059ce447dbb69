/*
 * Hands out the installed tray or a fallback that does nothing, and finds menu items by id or by
 * path. Found items are pointers into the caller's list and last only while it stands unchanged.
 */
#include "platform/tray_plugin.h"

namespace bw {
namespace {

class NoTray final : public TrayPlugin
{
public:
    void setIcon(const TrayIcon &) override {}
    void setToolTip(const QString &) override {}
    QCoro::Task<std::optional<QString>> setTitle(QString) override
    {
        co_return QStringLiteral("no tray plug-in installed");
    }
    void setContextMenu(const QList<TrayMenuItem> &) override {}
    void popUpContextMenu() override {}
    void destroy() override {}
    bool hasTrayHost() const override { return false; }
    void setListener(Listener) override {}
};

} // namespace

const TrayMenuItem *findTrayMenuItem(const QList<TrayMenuItem> &items, qint64 id)
{
    for (const TrayMenuItem &item : items) {
        if (item.id == id)
            return &item;
        // Depth first, so of two items with one id the earlier in reading order wins.
        if (const TrayMenuItem *inner = findTrayMenuItem(item.submenu, id))
            return inner;
    }
    return nullptr;
}

const TrayMenuItem *trayMenuItemAt(const QList<TrayMenuItem> &items, const QList<int> &path)
{
    const QList<TrayMenuItem> *level = &items;
    const TrayMenuItem *item = nullptr;
    // {1, 0} is the second item, then the first in its submenu; an empty path yields null.
    for (const int index : path) {
        if (index < 0 || index >= level->size())
            return nullptr;
        item = &level->at(index);
        level = &item->submenu;
    }
    return item;
}

TrayPlugin &trayPlugin()
{
    static NoTray none;
    return installedTrayPlugin().currentOr(none);
}

} // namespace bw
