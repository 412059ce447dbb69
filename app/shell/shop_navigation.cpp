/*
 * Switches the app to the shop page by setting currentPageLabelProvider, closing the sub-pages
 * around the calling button first when there are any. openShopFrom chains the steps: find the
 * navigator around the item, wrap its pop in a function, run it, then set the page. openUserCenter
 * sets the page without a pop, and sends a disabled account to the browser instead.
 */
#include "shell/shop_navigation.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <stdexcept>

namespace bw {

void openShop(ProviderContainer &container, const std::function<void()> &popToFirst)
{
    if (popToFirst) {
        try {
            popToFirst();
        } catch (...) {
            // A C++ throw carries no trace; the line break stays so the line
            // reads like the other navigation fallbacks.
            appLog(QStringLiteral("[nav] openShop popUntil failed (continuing to shop tab): ") +
                       exceptionText(std::current_exception()) + QStringLiteral("\n(no stack trace)"),
                   LogLevel::warning);
        }
    }
    container.set(currentPageLabelProvider, PageLabel::shop);
}

std::function<void()> popToFirstOf(QObject *navigator)
{
    if (navigator == nullptr)
        return {};
    // The QPointer lets this function outlive the navigator: a destroyed one throws just like one
    // without the method, and openShop catches both.
    return [stack = QPointer<QObject>(navigator)] {
        QVariant ignored;
        if (stack.isNull() || !QMetaObject::invokeMethod(stack.data(), "popToFirst", Q_RETURN_ARG(QVariant, ignored)))
            throw std::runtime_error("the navigator did not answer popToFirst");
    };
}

QObject *navigatorAround(QObject *item)
{
    // Visual parents, as QML sees them; a bounded walk, as a page tree is shallow.
    QObject *at = item;
    for (int depth = 0; at != nullptr && depth < 256; ++depth) {
        if (at->metaObject()->indexOfMethod("popToFirst()") >= 0)
            return at;
        // The "parent" property comes first; the QObject parent is the way up when that property
        // is absent or null.
        QObject *up = at->property("parent").value<QObject *>();
        at = up != nullptr ? up : at->parent();
    }
    return nullptr;
}

void openShopFrom(ProviderContainer &container, QObject *item)
{
    openShop(container, popToFirstOf(navigatorAround(item)));
}

void openUserCenter(ProviderContainer *container, const std::optional<BlockReason> &reason)
{
    // An empty reason never equals disabled, so it goes on to the shop.
    if (reason == BlockReason::disabled) {
        QCoro::Task<bool> open = openExternalUrlOrCopy(accountPageUrl());
        return;
    }
    if (!container) {
        appLog(QStringLiteral("[nav] no app state to show the shop in"), LogLevel::warning);
        return;
    }
    container->set(currentPageLabelProvider, PageLabel::shop);
}

} // namespace bw
