/*
 * Joins the shell's support-chat entry points to the process-wide chat host and page owner.
 * Opening goes through the installed SupportChatHost, which settles on a context that has a
 * window; the home-page starters use the main window's overlay item. Opening and listening start
 * coroutines whose tasks are dropped, while the two sign-out steps return tasks to await and log
 * their failures instead of throwing.
 */
#include "support/chat/chat_wiring.h"

#include "models/records/app_log.h"
#include "shell/support_chat.h"
#include "support/chat/chat_host.h"
#include "support/chat/root_overlay.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <exception>

namespace bw {

namespace {

class RealtimeChatHost final : public SupportChatHost
{
public:
    void openCrispOverlay(QObject *context) override
    {
        // Callers hand what they have: an item of a page, or a page's model,
        // which lives in no window; the main window's overlay serves those.
        QObject *where = context && rootOverlay().isMounted(context) ? context : mainWindowContext();
        if (!where) {
            appLog(QStringLiteral("[support-chat] no window to show the chat in"), LogLevel::warning);
            return;
        }
        // Dropping a QCoro task does not cancel it: the coroutine has already started and runs on
        // after this returns.
        QCoro::Task<> opening = crispCustomerService().openCrispOverlay(where);
    }
};

// Call only inside a catch block: the bare throw rethrows the exception being handled, and with
// none active it would end the process.
QString currentErrorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

void installSupportChatHost()
{
    static RealtimeChatHost host;
    static const bool installed = [] {
        installedSupportChatHost().exchange(&host);
        qmlRegisterUncreatableType<CrispRealtimeWebviewHost>("Brindlewave", 1, 0, "SupportChatHost",
                                                             QStringLiteral("the process's one chat host"));
        return true;
    }();
    (void)installed;
}

QObject *mainWindowContext()
{
    // The first window whose item tree holds a rootOverlay wins; windows without one, such as the
    // in-app browser's, are passed over.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->contentItem())
            continue;
        if (auto *overlay = quick->contentItem()->findChild<QQuickItem *>(QStringLiteral("rootOverlay")))
            return overlay;
    }
    return nullptr;
}

void attachSupportBallOnHome()
{
    if (QObject *context = mainWindowContext()) {
        crispRealtimeWebviewHost().setBallContext(context);
        crispRealtimeWebviewHost().attachBall(context);
    }
}

void startHiddenSupportListenerOnHome()
{
    QObject *context = mainWindowContext();
    if (!context)
        return;
    // The context comes in as a parameter because parameters are copied into the coroutine's
    // frame; a capture would die with the lambda at the end of this statement.
    QCoro::Task<> listening = [](QPointer<QObject> where) -> QCoro::Task<> {
        try {
            if (where)
                co_await crispRealtimeWebviewHost().startHiddenSupportListener(where);
        } catch (...) {
            appLog(QStringLiteral("[crisp-host] hidden listener failed: ") + currentErrorText() +
                   QStringLiteral(" (fail-open)"));
        }
    }(context);
}

QCoro::Task<> disposeAllSupportHostsForSignOut()
{
    // A failed wipe is logged and swallowed, so a caller awaiting this can go on with the rest of
    // the sign-out.
    try {
        co_await crispRealtimeWebviewHost().disposeAll(true);
    } catch (...) {
        appLog(QStringLiteral("[auth] _resetCustomerServiceSession: CrispRealtimeWebviewHost.disposeAll failed "
                              "(continue): ") +
                   currentErrorText(),
               LogLevel::warning);
    }
}

QCoro::Task<> resetSupportChatPageForSignOut()
{
    try {
        if (SupportChatPageOwner *page = installedSupportChatPage().current())
            co_await page->dispose(true);
    } catch (...) {
        appLog(QStringLiteral("[auth] _resetCustomerServiceSession: CrispChatManager.dispose failed (continue): ") +
                   currentErrorText(),
               LogLevel::warning);
    }
}

} // namespace bw
