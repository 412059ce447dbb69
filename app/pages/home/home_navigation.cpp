#include "pages/home/home_navigation.h"

#include "models/records/app_log.h"
#include "models/records/enums.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "shell/app_controller_actions.h"

#include <exception>

namespace bw {
namespace {

QString labelName(PageLabel label)
{
    const auto name = memberName(label);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace

void HomeNavigation::registerStack(PageLabel label, PageStack *stack)
{
    m_stacks.insert(int(label), stack);
}

void HomeNavigation::unregisterStack(PageLabel label, PageStack *stack)
{
    if (m_stacks.value(int(label), nullptr) == stack)
        m_stacks.remove(int(label));
}

void HomeNavigation::toPage(PageLabel label)
{
    m_container.set(currentPageLabelProvider, label);
}

void HomeNavigation::handleNavigationTap(PageLabel label)
{
    const PageLabel current = m_container.read(currentPageLabelProvider);
    const bool mobile = m_container.read(isMobileViewProvider);
    if (!mobile && label == current) {
        try {
            if (PageStack *stack = stackOf(label); stack != nullptr && stack->canPop()) {
                stack->popToFirst();
                return;
            }
        } catch (const std::exception &e) {
            // No trace survives a C++ throw; the line break stays so the line
            // reads like every other fallback.
            const QString line =
                QStringLiteral("[nav] handleNavigationTap fallback -> toPage (tap=%1 current=%2 isMobileView=%3): "
                               "%4\n%5")
                    .arg(labelName(label), labelName(current), QLatin1String(mobile ? "true" : "false"),
                         QString::fromUtf8(e.what()), QStringLiteral("(no stack trace)"));
            appLog(line, LogLevel::warning);
        }
    }
    toPage(label);
}

std::optional<PageMove> HomeNavigation::navigateHome(PageLabel label, bool jump)
{
    const QList<NavigationItem> items = m_container.read(currentNavigationItemsStateProvider).value;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).label != label)
            continue;
        const bool animate =
            m_container.read(appSettingProvider).isAnimateToPage && m_container.read(isMobileViewProvider) && !jump;
        return PageMove{int(i), animate};
    }
    return std::nullopt;
}

void HomeNavigation::handleBack()
{
    try {
        if (PageStack *stack = stackOf(m_container.read(currentPageLabelProvider));
            stack != nullptr && stack->canPop()) {
            stack->pop();
            return;
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[nav] back: the page's navigator failed, closing instead: %1")
                   .arg(QString::fromUtf8(e.what())),
               LogLevel::warning);
    }
    appControllerActions().handleWindowClose();
}

} // namespace bw
