#pragma once

// The tray as a test sees it: records the icon, tooltip, titles and menu it
// was given, presses and clicks items by id, and can hold a title set open
// or fail it.
//
//   RecordingTrayPlugin tray;
//   TrayController controller(tray);
//   tray.clickItem(tray.idOf("Exit"));

#include "platform/tray_plugin.h"
#include "platform/one_shot.h"

#include <QStringList>

#include <memory>

namespace bw::test {

class RecordingTrayPlugin final : public TrayPlugin
{
public:
    void setIcon(const TrayIcon &value) override
    {
        icon = value;
        ++iconSets;
    }
    void setToolTip(const QString &text) override { toolTip = text; }
    QCoro::Task<std::optional<QString>> setTitle(QString title) override
    {
        titleCalls.append(title);
        if (holdTitles) {
            auto gate = std::make_shared<OneShot<bool>>();
            heldTitle = gate;
            (void)co_await *gate;
        }
        if (!failNextTitle.isEmpty()) {
            const QString error = failNextTitle;
            failNextTitle.clear();
            co_return error;
        }
        shownTitle = title;
        co_return std::nullopt;
    }
    void setContextMenu(const QList<TrayMenuItem> &items) override
    {
        menu = items;
        ++menuSets;
    }
    void popUpContextMenu() override { ++popUps; }
    void destroy() override { destroyed = true; }
    bool hasTrayHost() const override { return host; }
    void setListener(Listener value) override { listener = std::move(value); }

    // Lets a held title set finish.
    void releaseTitle()
    {
        if (auto gate = std::exchange(heldTitle, nullptr))
            gate->complete(true);
    }

    void press(TrayEventKind kind)
    {
        if (listener)
            listener({kind, 0});
    }
    void clickItem(qint64 id)
    {
        if (listener)
            listener({TrayEventKind::menuItemClick, id});
    }
    // The id of the first item with the label, searching submenus; 0 when none.
    qint64 idOf(const QString &label) const { return idIn(menu, label); }

    std::optional<TrayIcon> icon;
    int iconSets = 0;
    QString toolTip;
    QStringList titleCalls;
    QString shownTitle;
    bool holdTitles = false;
    QString failNextTitle;
    QList<TrayMenuItem> menu;
    int menuSets = 0;
    int popUps = 0;
    bool destroyed = false;
    bool host = true;
    Listener listener;

private:
    static qint64 idIn(const QList<TrayMenuItem> &items, const QString &label)
    {
        for (const TrayMenuItem &item : items) {
            if (item.label == label && item.kind != TrayMenuItemKind::submenu)
                return item.id;
            if (const qint64 inner = idIn(item.submenu, label))
                return inner;
        }
        return 0;
    }
    std::shared_ptr<OneShot<bool>> heldTitle;
};

} // namespace bw::test
