/*
 * Supplies the dashboard's shortcut row as plain maps and turns a tapped tile's key into
 * navigation. The key strings tie the two halves together: one in dashboardShopTiles without a
 * matching branch in activate ends in a log line. Help and invitation are pushed by page name,
 * while the shop is opened through the app's root container.
 */
#include "shop/dashboard_shop_actions.h"

#include "models/records/app_log.h"
#include "models/state/named_page_push.h"
#include "shell/app_shell_host.h"
#include "shell/shop_navigation.h"

#include <QVariantMap>

namespace bw {

namespace {

// There are two ways to fail, no result at all or a null page, and both end in the same warning.
// The caller is not told.
void pushPage(QObject *item, const QString &page)
{
    const std::optional<QObject *> pushed = pushNamedPageFrom(item, page, QVariantMap());
    if (!pushed || *pushed == nullptr)
        appLog(QStringLiteral("[dashboard] ") + page + QStringLiteral(" could not be pushed: no navigator made it"),
               LogLevel::warning);
}

} // namespace

QList<DashboardShopTile> dashboardShopTiles()
{
    // Glyphs of the installed Material Icons font: shopping cart, help
    // outline, card giftcard.
    return {
        {QStringLiteral("shop"), QStringLiteral("\ue8cc"), QStringLiteral("购买套餐")},
        {QStringLiteral("help"), QStringLiteral("\ue8fd"), QStringLiteral("使用帮助")},
        {QStringLiteral("invite"), QStringLiteral("\ue8f6"), QStringLiteral("邀请返利")},
    };
}

// The property is declared CONSTANT, so bindings get no change signal; the list must not vary
// while the app runs.
QVariantList DashboardShopActionsModel::tiles() const
{
    QVariantList out;
    for (const DashboardShopTile &tile : dashboardShopTiles())
        out.append(QVariantMap{{QStringLiteral("key"), tile.key},
                               {QStringLiteral("icon"), tile.icon},
                               {QStringLiteral("label"), tile.label}});
    return out;
}

void DashboardShopActionsModel::activate(const QString &key, QObject *item)
{
    if (key == QLatin1String("shop")) {
        ProviderContainer *container = installedRootContainer().current();
        // Without an installed container there is nothing to dereference below, so the tap is
        // logged and dropped.
        if (!container) {
            appLog(QStringLiteral("[dashboard] no app state to open the shop in"), LogLevel::warning);
            return;
        }
        openShopFrom(*container, item);
    } else if (key == QLatin1String("help")) {
        pushPage(item, QStringLiteral("HelpPage"));
    } else if (key == QLatin1String("invite")) {
        pushPage(item, QStringLiteral("InvitationPage"));
    } else {
        appLog(QStringLiteral("[dashboard] no shortcut named ") + key, LogLevel::warning);
    }
}

} // namespace bw
