#include "support/chat/chat_page_qml.h"

#include "platform/one_shot.h"
#include "support/chat/chat_page_state.h"
#include "support/chat/debounced_size_box.h"
#include "support/chat/support_openers.h"
#include "support/chat/support_web_view.h"

#include <QQmlEngine>

namespace bw {

ChatPageViewLink::~ChatPageViewLink()
{
    crispChatManager().clearWebView(this);
}

void ChatPageViewLink::setView(QObject *view)
{
    if (m_view == view)
        return;
    m_view = view;
    if (view)
        crispChatManager().setWebView(this);
    else
        crispChatManager().clearWebView(this);
    emit viewChanged();
}

QCoro::Task<> ChatPageViewLink::clearPageStorage()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "runJavaScript",
                                  Q_ARG(QString, QStringLiteral("try { localStorage.clear(); sessionStorage.clear(); } catch(e) {}")));
    co_return;
}

QCoro::Task<> ChatPageViewLink::deleteAllCookies()
{
    // The page shares the chat's web profile: its wipe takes the cookies.
    SupportWebViewFactory *factory = installedSupportWebViewFactory().current();
    if (!factory)
        co_return;
    OneShot<bool> wiped;
    factory->wipeProfile([wiped]() mutable { wiped.complete(true); });
    (void)co_await wiped;
}

void SupportOpenersQml::openServiceSite(QObject *context)
{
    (void)bw::openServiceSite(context);
}

void SupportOpenersQml::openBackupChatChannel(QObject *context)
{
    (void)bw::openBackupChatChannel(context);
}

void registerChatPageQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<ChatPageState>("Brindlewave", 1, 0, "ChatPageState");
        qmlRegisterType<ChatPageViewLink>("Brindlewave", 1, 0, "ChatPageViewLink");
        qmlRegisterType<DebouncedSize>("Brindlewave", 1, 0, "DebouncedSize");
        qmlRegisterSingletonType<SupportOpenersQml>("Brindlewave", 1, 0, "SupportOpeners",
                                                    [](QQmlEngine *, QJSEngine *) { return new SupportOpenersQml; });
        return true;
    }();
    (void)registered;
}

} // namespace bw
