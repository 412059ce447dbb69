/*
 * Connects the QML chat page to the C++ side: the view link registers itself with the chat manager
 * while a web view is set, and the manager can then ask it to clear the page's storage and
 * cookies. The link also answers certificate errors, and a small singleton forwards the browser
 * openers to QML. The types have to be registered before QML that uses them is loaded.
 */
#include "support/chat/chat_page_qml.h"

#include "api/api_deployment.h"
#include "support/chat/chat_page_state.h"
#include "support/chat/debounced_size_box.h"
#include "support/chat/support_openers.h"
#include "support/chat/webengine_support_view.h"

#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>

namespace bw {

// The manager is handed this object's address, so it has to be told before the object goes.
ChatPageViewLink::~ChatPageViewLink()
{
    crispChatManager().clearWebView(this);
}

void ChatPageViewLink::setView(QObject *view)
{
    if (m_view == view)
        return;
    // Stored before the link is registered, so a manager that calls back at once already finds the
    // view.
    m_view = view;
    if (view)
        crispChatManager().setWebView(this);
    else
        crispChatManager().clearWebView(this);
    emit viewChanged();
}

QCoro::Task<> ChatPageViewLink::clearPageStorage()
{
    // m_view turns null by itself when the view is destroyed, and then there is nothing to clear.
    // The script runs asynchronously, so the finished task means it was handed over, not that it
    // has run.
    if (m_view)
        QMetaObject::invokeMethod(m_view, "runJavaScript",
                                  Q_ARG(QString, QStringLiteral("try { localStorage.clear(); sessionStorage.clear(); } catch(e) {}")));
    co_return;
}

QCoro::Task<> ChatPageViewLink::deleteAllCookies()
{
    // The page's profile is its own and off the record: it keeps nothing on
    // disk and goes with the page, so this clears only a page still alive.
    if (!m_view)
        co_return;
    if (auto *profile = qobject_cast<QQuickWebEngineProfile *>(m_view->property("profile").value<QObject *>()))
        profile->cookieStore()->deleteAllCookies();
    co_return;
}

void ChatPageViewLink::decideCertificate(const QWebEngineCertificateError &error)
{
    // Accepting and rejecting are non-const calls, so they go through a copy, which still refers
    // to the same pending error.
    QWebEngineCertificateError answer = error;
    if (chainEndsInConfiguredBundle(error.certificateChain()))
        answer.acceptCertificate();
    else
        answer.rejectCertificate();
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
    // The static's initializer runs once per process, so repeated calls do not register the types
    // again.
    static const bool registered = [] {
        qmlRegisterType<ChatPageState>("Brindlewave", 1, 0, "ChatPageState");
        qmlRegisterType<ChatPageViewLink>("Brindlewave", 1, 0, "ChatPageViewLink");
        qmlRegisterType<DebouncedSize>("Brindlewave", 1, 0, "DebouncedSize");
        // The QML engine takes ownership of the object the callback returns.
        qmlRegisterSingletonType<SupportOpenersQml>("Brindlewave", 1, 0, "SupportOpeners",
                                                    [](QQmlEngine *, QJSEngine *) { return new SupportOpenersQml; });
        return true;
    }();
    (void)registered;
}

} // namespace bw
