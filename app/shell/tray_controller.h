#pragma once

// The tray: one icon, its context menu rebuilt from the tray state on every
// change, and the speed title beside it. Clicks go to the app controller's
// actions and the window controller, as the menu's table below says.

#include "models/records/group_states.h"
#include "models/records/traffic.h"
#include "platform/latest_value_runner.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"
#include "platform/tray_plugin.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

inline constexpr const char *kTrayIconAsset = "assets/images/icon/status_1.png";
inline constexpr const char *kTrayToolTip = "Brindlewave";

// One amount for display: "12" and " KB"; joined "12 KB".
struct ByteSizeText
{
    QString value;
    QString unit;
    QString joined() const { return value + unit; }
    bool operator==(const ByteSizeText &) const = default;
};

// Divides by 1024 up to TB and writes the whole number nearest (halves away
// from zero): 1536 is "2 KB", and from 1024 TB on the number simply grows.
ByteSizeText formatByteSize(double bytes);
// Up and down per second on two lines: "0 B/s \n 0 B/s".
QString formatSpeedPair(const Traffic &traffic);

class TrayController final
{
public:
    static constexpr qint64 kFirstItemId = 1024;
    static constexpr qint64 kLastItemId = 65534;

    // Takes the plug-in's events for as long as it lives.
    explicit TrayController(TrayPlugin &plugin);
    ~TrayController();
    TrayController(const TrayController &) = delete;
    TrayController &operator=(const TrayController &) = delete;

    // The tray state and the newest traffic sample (zero while there is
    // none), then buildTrayMenu.
    QCoro::Task<void> updateTray(ProviderContainer &container);
    // Icon, tooltip, a menu built from scratch, then the title. Failures of
    // the icon, tooltip and menu calls reach the caller.
    QCoro::Task<void> buildTrayMenu(Traffic traffic, TrayState state);
    // Hands the title (the speed pair, or the empty text while the speed is
    // not shown) to the title runner: one set at a time, only the newest
    // waiting title kept, an unchanged title never set again.
    QCoro::Task<void> updateTrayTitle(bool showTrayTitle, Traffic traffic);
    // Removes the icon; nothing is drawn afterwards.
    QCoro::Task<void> destroyTray();

    void onTrayEvent(const TrayEvent &event);

    const QList<TrayMenuItem> &menu() const { return m_menu; }
    std::optional<QString> lastTitle() const { return m_title->last; }
    qint64 lastTitleSetAtMs() const { return m_title->setAtMs; }

private:
    struct TitleState
    {
        TrayPlugin *plugin = nullptr;
        std::optional<QString> last;
        qint64 setAtMs = 0;
    };
    static QCoro::Task<void> setTitle(std::shared_ptr<TitleState> state, QString title);
    LatestValueRunner<QString> &titleRunner();
    QList<TrayMenuItem> buildItems(const TrayState &state);
    TrayMenuItem item(TrayMenuItemKind kind, const QString &label = {}, std::function<void()> click = {},
                      bool checked = false);
    qint64 nextItemId();

    TrayPlugin &m_plugin;
    std::shared_ptr<TitleState> m_title = std::make_shared<TitleState>();
    std::unique_ptr<LatestValueRunner<QString>> m_titleRunner;
    QList<TrayMenuItem> m_menu;
    qint64 m_nextId = kFirstItemId;
    bool m_noHostLogged = false;
    bool m_destroyed = false;
};

// The root's tray wrapper: the menu follows every new tray state and the
// title every new title state, for as long as it lives.
class TrayStateFollower final
{
public:
    TrayStateFollower(ProviderContainer &container, TrayController &tray);

private:
    Subscription m_state;
    Subscription m_title;
};

// The root's tray controller while it is mounted; null before and after.
inline Replaceable<TrayController *> &installedTrayController() { return processWideSlot<TrayController *>(); }
inline TrayController *trayController()
{
    return installedTrayController().current();
}

// The app controller's updateTray: nothing while no tray controller exists.
QCoro::Task<void> updateInstalledTray(ProviderContainer &container);

} // namespace bw
