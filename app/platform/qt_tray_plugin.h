#pragma once

// The desktop's tray through QSystemTrayIcon and QMenu (Qt Widgets, so built
// into the screens). The bars of this platform draw no title beside a tray
// icon: the title is kept and shown as the tooltip's second line.

#include "platform/tray_plugin.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace bw {

class QtTrayPlugin final : public QObject, public TrayPlugin
{
public:
    explicit QtTrayPlugin(QObject *parent = nullptr);
    ~QtTrayPlugin() override;

    void setIcon(const TrayIcon &icon) override;
    void setToolTip(const QString &text) override;
    QCoro::Task<std::optional<QString>> setTitle(QString title) override;
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;
    void destroy() override;
    bool hasTrayHost() const override;
    void setListener(Listener listener) override;

    // What a person sees: the menu as built (a submenu's items are there
    // once it was about to show), the tooltip as shown.
    QMenu *menu() const;
    QString shownToolTip() const;
    bool iconLoaded() const { return m_iconLoaded; }

private:
    void report(const TrayEvent &event);
    // Fills one level; submenus fill themselves when they first show.
    void fill(QMenu &menu, const QList<TrayMenuItem> &items, const QList<int> &path, quint64 generation);
    void refreshToolTip();

    QSystemTrayIcon *m_icon = nullptr;
    QPointer<QMenu> m_menu;
    QString m_toolTip;
    QString m_title;
    Listener m_listener;
    bool m_iconLoaded = false;
    bool m_destroyed = false;
    // Counts the menus built: the newest is the one whose clicks count.
    quint64 m_generation = 0;
};

} // namespace bw
