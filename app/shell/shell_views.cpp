/*
 * Holds the models behind the small QML pieces of the window shell. Each model copies the state it
 * shows at construction, and of the three only the title bar and the LAN slot read again later.
 * The title bar and the version chip ask windowController() afresh on each call, so each call
 * handles a missing controller itself. The LAN slot keeps the view it found when it was built and
 * follows that one through its changed signal.
 */
#include "shell/shell_views.h"

#include "platform/clipboard.h"

#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "shell/open_external_url.h"
#include "shell/window_controller.h"

namespace bw {

WindowTitleBarModel::WindowTitleBarModel(QObject *parent) : QObject(parent)
{
    if (WindowController *controller = windowController())
        m_alwaysOnTop = controller->window().isAlwaysOnTop();
    refresh();
}

void WindowTitleBarModel::startDrag()
{
    if (WindowController *controller = windowController())
        controller->startWindowDragging();
}

void WindowTitleBarModel::toggleMaximized()
{
    if (WindowController *controller = windowController())
        (void)controller->toggleWindowMaximize();
    refresh();
}

void WindowTitleBarModel::refresh()
{
    WindowController *controller = windowController();
    const bool now = controller != nullptr && controller->window().isMaximized();
    // Signals only a real change, so calling this after every toggle costs the bindings nothing.
    if (now == m_maximized)
        return;
    m_maximized = now;
    emit maximizedChanged();
}

QString versionChipText(const QString &version, const QString &build)
{
    const QString v = version.trimmed();
    if (v.isEmpty())
        return {};
    const QString b = build.trimmed();
    // Version " 1.2.0 " with build "45" gives "v1.2.0 (b45)", and a blank build gives "v1.2.0".
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version is not
    // taken for a marker.
    return b.isEmpty() ? QStringLiteral("v") + v : QStringLiteral("v%1 (b%2)").arg(v, b);
}

VersionChipModel::VersionChipModel(QObject *parent) : QObject(parent)
{
    if (const std::optional<PackageInfo> &info = globalState().packageInfo()) {
        m_version = info->version.trimmed();
        m_buildNumber = info->buildNumber.trimmed();
    }
}

void VersionChipModel::copy(const QString &text) const
{
    if (text.isEmpty())
        return;
    if (WindowController *controller = windowController()) {
        controller->copyVersionNumber(text);
        return;
    }
    // No window controller yet (the login page can open before it): the
    // platform clipboard does the same.
    if (clipboard().setText(text))
        globalState().showNotifier(QStringLiteral("已复制版本号 ") + text, std::nullopt, false,
                                   kVersionCopiedNoticeMs);
    else
        appLog(QStringLiteral("[version-chip] no clipboard to copy to"), LogLevel::warning);
}

LanQuotaView &lanQuotaView()
{
    // Static, so the returned reference and any connection made to it stay valid after the call.
    static LanQuotaView nothingBlocked;
    return installedLanQuotaView().currentOr(nothingBlocked);
}

LanOverLimitSlotModel::LanOverLimitSlotModel(QObject *parent) : QObject(parent)
{
    m_view = &lanQuotaView();
    connect(m_view, &LanQuotaView::changed, this, &LanOverLimitSlotModel::read);
    m_blocked = m_view->blockedDevices();
}

void LanOverLimitSlotModel::read()
{
    const QStringList next = m_view ? m_view->blockedDevices() : QStringList();
    if (next == m_blocked)
        return;
    m_blocked = next;
    emit changed();
}

} // namespace bw
