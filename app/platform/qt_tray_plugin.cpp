#include "platform/qt_tray_plugin.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace bw {

QtTrayPlugin::QtTrayPlugin(QObject *parent) : QObject(parent)
{
    m_icon = new QSystemTrayIcon(this);
    QObject::connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Qt reports presses only; a double click arrives as a press first.
        if (reason == QSystemTrayIcon::Trigger)
            report({TrayEventKind::leftPress, 0});
        else if (reason == QSystemTrayIcon::Context)
            report({TrayEventKind::rightPress, 0});
    });
}

QtTrayPlugin::~QtTrayPlugin()
{
    m_listener = {};
    delete m_menu.data();
    destroy();
}

void QtTrayPlugin::report(const TrayEvent &event)
{
    // A copy: the listener may replace itself while it runs.
    const Listener listener = m_listener;
    if (listener)
        listener(event);
}

void QtTrayPlugin::setIcon(const TrayIcon &icon)
{
    if (m_destroyed)
        return;
    // Bundled assets live under the resource root; a path that is not one
    // is taken as a file.
    const QString resource = QStringLiteral(":/") + icon.path;
    const QIcon picture(QFile::exists(resource) ? resource : icon.path);
    m_iconLoaded = !picture.isNull() && !picture.availableSizes().isEmpty();
    // The artwork is drawn to read on light and dark bars alike, so the
    // template flag (a recoloured silhouette elsewhere) changes nothing here.
    m_icon->setIcon(picture);
    if (!m_icon->isVisible())
        m_icon->show();
}

void QtTrayPlugin::setToolTip(const QString &text)
{
    m_toolTip = text;
    refreshToolTip();
}

QCoro::Task<std::optional<QString>> QtTrayPlugin::setTitle(QString title)
{
    if (m_destroyed)
        co_return QStringLiteral("the tray icon was removed");
    m_title = title;
    refreshToolTip();
    co_return std::nullopt;
}

QMenu *QtTrayPlugin::menu() const
{
    return m_menu.data();
}

QString QtTrayPlugin::shownToolTip() const
{
    const QString title = m_title.trimmed();
    return title.isEmpty() ? m_toolTip : m_toolTip + QLatin1Char('\n') + title;
}

void QtTrayPlugin::refreshToolTip()
{
    if (!m_destroyed)
        m_icon->setToolTip(shownToolTip());
}

void QtTrayPlugin::fill(QMenu &menu, const QList<TrayMenuItem> &items, const QList<int> &path, quint64 generation)
{
    for (int index = 0; index < items.size(); ++index) {
        const TrayMenuItem &item = items.at(index);
        const qint64 id = item.id;
        QList<int> at = path;
        at.append(index);
        QAction *action = nullptr;
        switch (item.kind) {
        case TrayMenuItemKind::separator:
            menu.addSeparator();
            continue;
        case TrayMenuItemKind::submenu: {
            QMenu *inner = menu.addMenu(item.label);
            inner->setObjectName(QStringLiteral("trayMenu_%1").arg(id));
            // A group's submenu holds every line of the group, tens of
            // thousands in a large subscription, and the menu is rebuilt with
            // each change of the tray's state: its actions are made when it
            // first opens, once (the items are shared, not copied). A menu
            // already replaced is on its way out and is not filled.
            QObject::connect(
                inner, &QMenu::aboutToShow, inner,
                [self = QPointer<QtTrayPlugin>(this), inner, members = item.submenu, at, generation] {
                    if (self && generation == self->m_generation)
                        self->fill(*inner, members, at, generation);
                },
                Qt::SingleShotConnection);
            action = inner->menuAction();
            break;
        }
        case TrayMenuItemKind::checkbox:
            action = menu.addAction(item.label);
            action->setCheckable(true);
            action->setChecked(item.checked);
            break;
        case TrayMenuItemKind::normal:
            action = menu.addAction(item.label);
            break;
        }
        action->setObjectName(QStringLiteral("trayItem_%1").arg(id));
        action->setEnabled(!item.disabled);
        // A click in a menu that was replaced names an item of the old list,
        // whose id the new one may have given to another item.
        if (item.kind != TrayMenuItemKind::submenu)
            QObject::connect(action, &QAction::triggered, this, [this, id, at, generation] {
                if (generation == m_generation)
                    report({TrayEventKind::menuItemClick, id, at});
            });
    }
}

void QtTrayPlugin::setContextMenu(const QList<TrayMenuItem> &items)
{
    if (m_destroyed)
        return;
    // A fresh menu each time: nothing of the previous one survives, and the
    // old one goes once the event that may be running inside it is done.
    auto *menu = new QMenu();
    menu->setObjectName(QStringLiteral("trayMenu"));
    fill(*menu, items, {}, ++m_generation);
    m_icon->setContextMenu(menu);
    if (m_menu)
        m_menu->deleteLater();
    m_menu = menu;
}

void QtTrayPlugin::popUpContextMenu()
{
    // Qt opens the icon's menu on a right press by itself; this opens it
    // where that did not happen. Raising the application is the window
    // manager's call on this platform.
    if (!m_destroyed && m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void QtTrayPlugin::destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    ++m_generation;
    m_icon->hide();
    m_icon->setContextMenu(nullptr);
    // The exit item's own click may be what got here.
    if (QMenu *menu = m_menu.data())
        menu->deleteLater();
    m_menu = nullptr;
}

bool QtTrayPlugin::hasTrayHost() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayPlugin::setListener(Listener listener)
{
    m_listener = std::move(listener);
}

} // namespace bw
