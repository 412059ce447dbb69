#include "shell/tray_controller.h"

#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/values/enum_support.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "shell/app_controller_actions.h"
#include "shell/render_pause.h"
#include "shell/window_controller.h"

#include <array>
#include <cmath>
#include <exception>

namespace bw {
namespace {

QString label(const char *key)
{
    return currentLocalizedTexts().text(QString::fromLatin1(key));
}

void showWindow()
{
    if (WindowController *window = windowController()) {
        // Showing completes at once; the task is not waited for.
        QCoro::Task<void> showing = window->showMainWindow();
    }
}

// A menu click may change what a hidden window would show, so frames come
// back for a moment. A window that is on screen after the click keeps its
// frames: a pause scheduled then would freeze a visible window.
void resumeAfterMenuClick()
{
    RenderPauseController *pause = renderPauseController();
    if (pause == nullptr)
        return;
    WindowController *window = windowController();
    const bool away = window == nullptr || window->skipTaskbar() || window->window().isMinimized();
    if (away)
        pause->resumeRenderingBriefly();
    else
        pause->resumeRendering();
}

// The item with the id, as findTrayMenuItem finds it, and the top-level
// submenu it stands in (null for a top-level item).
const TrayMenuItem *findTrayItemAndGroup(const QList<TrayMenuItem> &items, qint64 id, const TrayMenuItem *&group)
{
    group = nullptr;
    for (const TrayMenuItem &item : items) {
        if (item.id == id)
            return &item;
        if (const TrayMenuItem *inner = findTrayMenuItem(item.submenu, id)) {
            group = &item;
            return inner;
        }
    }
    return nullptr;
}

} // namespace

ByteSizeText formatByteSize(double bytes)
{
    static const std::array<const char *, 5> units{"B", "KB", "MB", "GB", "TB"};
    double value = bytes;
    size_t index = 0;
    while (value >= 1024 && index + 1 < units.size()) {
        value /= 1024;
        ++index;
    }
    // std::round takes halves away from zero: 1.5 KB shows as 2 KB.
    const double whole = std::isfinite(value) ? std::round(value) : 0;
    return {QString::number(whole, 'f', 0), QLatin1Char(' ') + QString::fromLatin1(units[index])};
}

QString formatSpeedPair(const Traffic &traffic)
{
    return formatByteSize(traffic.up.toDouble()).joined() + QStringLiteral("/s \n ") +
           formatByteSize(traffic.down.toDouble()).joined() + QStringLiteral("/s");
}

TrayController::TrayController(TrayPlugin &plugin) : m_plugin(plugin)
{
    m_title->plugin = &plugin;
    m_plugin.setListener([this](const TrayEvent &event) { onTrayEvent(event); });
}

TrayController::~TrayController()
{
    m_plugin.setListener({});
    // A title set still under way finds no plug-in when it ends.
    m_title->plugin = nullptr;
    if (m_titleRunner)
        m_titleRunner->dispose();
}

qint64 TrayController::nextItemId()
{
    const qint64 id = m_nextId;
    m_nextId = m_nextId >= kLastItemId ? kFirstItemId : m_nextId + 1;
    return id;
}

TrayMenuItem TrayController::item(TrayMenuItemKind kind, const QString &text, std::function<void()> click,
                                  bool checked)
{
    TrayMenuItem made;
    made.id = nextItemId();
    made.kind = kind;
    made.label = text;
    made.checked = checked;
    made.click = std::move(click);
    return made;
}

QList<TrayMenuItem> TrayController::buildItems(const TrayState &state)
{
    using Kind = TrayMenuItemKind;
    QList<TrayMenuItem> items;
    items.append(item(Kind::normal, label("show"), showWindow));
    // The start item never shows a check: its label says what it does.
    items.append(item(Kind::checkbox, state.isStart ? label("stop") : label("start"),
                      [] { appControllerActions().updateStart(); }));
    items.append(item(Kind::checkbox, label("speedStatistics"), [] { appControllerActions().toggleShowTrayTitle(); },
                      state.showTrayTitle));
    items.append(item(Kind::separator));
    // Direct is not offered here; while it is the mode no item is checked.
    for (const Mode mode : {Mode::rule, Mode::global}) {
        const QString key = QString::fromLatin1(memberName(mode).data(), qsizetype(memberName(mode).size()));
        items.append(item(Kind::checkbox, currentLocalizedTexts().text(key),
                          [mode] { appControllerActions().changeMode(mode); }, state.mode == mode));
    }
    items.append(item(Kind::separator));
    // A group's lines carry no action of their own: a click on one selects
    // the line its label names in the group its submenu names (see
    // onTrayEvent). The menu is rebuilt at every change of the tray's state,
    // and a 50,000-line subscription has about three lines per proxy here; a
    // closure each made most of that rebuild on the UI thread.
    for (const Group &group : state.groups) {
        TrayMenuItem sub = item(Kind::submenu, group.name);
        const QString selected = currentProxyNameOfGroup(group, state.selectedMap.value(group.name));
        sub.submenu.reserve(group.all.size());
        for (const Proxy &proxy : group.all) {
            TrayMenuItem &line = sub.submenu.emplace_back();
            line.id = nextItemId();
            line.kind = Kind::checkbox;
            line.label = proxy.name;
            line.checked = selected == proxy.name;
        }
        items.append(std::move(sub));
    }
    if (!state.groups.isEmpty())
        items.append(item(Kind::separator));
    if (state.isStart) {
        items.append(item(Kind::checkbox, label("tun"), [] { appControllerActions().toggleTun(); }, state.tunEnable));
        items.append(item(Kind::checkbox, label("systemProxy"), [] { appControllerActions().toggleSystemProxy(); },
                          state.systemProxy));
        items.append(item(Kind::separator));
    }
    items.append(item(Kind::checkbox, label("autoLaunch"), [] { appControllerActions().toggleAutoLaunch(); },
                      state.autoLaunch));
    const QString line = QStringLiteral("export all_proxy=http://127.0.0.1:") + QString::number(state.port);
    items.append(item(Kind::normal, label("copyEnvVar"), [line] {
        if (!clipboard().setText(line))
            appLog(QStringLiteral("[tray] the clipboard did not take the proxy line"), LogLevel::warning);
    }));
    items.append(item(Kind::separator));
    items.append(item(Kind::normal, label("exit"), [] { appControllerActions().exitApp(); }));
    return items;
}

QCoro::Task<void> TrayController::updateTray(ProviderContainer &container)
{
    const TrayState state = container.read(trayStateProvider);
    const BoundedList<Traffic> &samples = container.read(trafficsProvider);
    const Traffic traffic = samples.isEmpty() ? Traffic() : samples.last();
    co_await buildTrayMenu(traffic, state);
}

QCoro::Task<void> TrayController::buildTrayMenu(Traffic traffic, TrayState state)
{
    if (m_destroyed)
        co_return;
    TrayIcon icon;
    icon.path = QString::fromLatin1(kTrayIconAsset);
    icon.isTemplate = true;
    icon.position = TrayIconPosition::left;
    icon.size = 18;
    m_plugin.setIcon(icon);
    m_plugin.setToolTip(QString::fromLatin1(kTrayToolTip));
    m_menu = buildItems(state);
    m_plugin.setContextMenu(m_menu);
    if (!m_noHostLogged && !m_plugin.hasTrayHost()) {
        m_noHostLogged = true;
        appLog(QStringLiteral("[tray] no system tray host; tray menu not shown"));
    }
    co_await updateTrayTitle(state.showTrayTitle, traffic);
}

LatestValueRunner<QString> &TrayController::titleRunner()
{
    if (!m_titleRunner) {
        m_titleRunner = std::make_unique<LatestValueRunner<QString>>(
            [state = m_title](QString title) { return setTitle(state, std::move(title)); });
    }
    return *m_titleRunner;
}

QCoro::Task<void> TrayController::updateTrayTitle(bool showTrayTitle, Traffic traffic)
{
    if (m_destroyed)
        co_return;
    titleRunner().submit(showTrayTitle ? formatSpeedPair(traffic) : QString());
    co_return;
}

QCoro::Task<void> TrayController::setTitle(std::shared_ptr<TitleState> state, QString title)
{
    if (state->last == title || state->plugin == nullptr)
        co_return;
    std::optional<QString> error;
    try {
        error = co_await state->plugin->setTitle(title);
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    if (error) {
        // The remembered title stays, so the same title is tried again with
        // the next one submitted.
        appLog(QStringLiteral("[tray-title] setTitle failed title=\"") + title + QStringLiteral("\": ") + *error +
                   QStringLiteral("\n(no stack)"),
               LogLevel::warning);
        co_return;
    }
    state->last = title;
    state->setAtMs = clock().nowMs();
}

QCoro::Task<void> TrayController::destroyTray()
{
    if (m_destroyed)
        co_return;
    m_destroyed = true;
    m_title->plugin = nullptr;
    if (m_titleRunner)
        m_titleRunner->dispose();
    m_plugin.destroy();
    co_return;
}

void TrayController::onTrayEvent(const TrayEvent &event)
{
    switch (event.kind) {
    case TrayEventKind::leftPress:
        showWindow();
        return;
    case TrayEventKind::rightPress:
        m_plugin.popUpContextMenu();
        return;
    case TrayEventKind::release:
        return;
    case TrayEventKind::menuItemClick:
        break;
    }
    // Where the plug-in says where the item stands, that decides: past 64,511
    // items (a large subscription's groups) the ids wrap and repeat.
    const TrayMenuItem *found = trayMenuItemAt(m_menu, event.itemPath);
    const TrayMenuItem *group = nullptr;
    if (found != nullptr && found->id == event.itemId && event.itemPath.size() == 2)
        group = trayMenuItemAt(m_menu, event.itemPath.mid(0, 1));
    if (found == nullptr || found->id != event.itemId)
        found = findTrayItemAndGroup(m_menu, event.itemId, group);
    if (found == nullptr)
        return;
    // The action may rebuild the menu it came from: run a copy.
    std::function<void()> click = found->click;
    if (!click && group != nullptr && group->kind == TrayMenuItemKind::submenu)
        click = [groupName = group->label, proxyName = found->label] {
            appControllerActions().selectProxyFromTray(groupName, proxyName);
        };
    if (click)
        click();
    resumeAfterMenuClick();
}

namespace {

// A listener cannot wait; what fails is logged instead of lost.
QCoro::Task<void> logFailure(QCoro::Task<void> work, const char *what)
{
    try {
        co_await std::move(work);
    } catch (...) {
        appLog(QStringLiteral("[tray] %1 failed: ").arg(QLatin1String(what)) + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

TrayStateFollower::TrayStateFollower(ProviderContainer &container, TrayController &tray)
{
    ProviderContainer *shown = &container;
    TrayController *controller = &tray;
    m_state = container.listen(trayStateProvider, [shown, controller](const TrayState &previous, const TrayState &next) {
        if (previous != next)
            QCoro::Task<void> updating = logFailure(controller->updateTray(*shown), "updateTray");
    });
    m_title = container.listen(trayTitleStateProvider,
                               [controller](const TrayTitleState &previous, const TrayTitleState &next) {
                                   if (previous != next)
                                       QCoro::Task<void> updating = logFailure(
                                           controller->updateTrayTitle(next.showTrayTitle, next.traffic),
                                           "updateTrayTitle");
                               });
}

QCoro::Task<void> updateInstalledTray(ProviderContainer &container)
{
    if (TrayController *tray = trayController())
        co_await tray->updateTray(container);
}

} // namespace bw
