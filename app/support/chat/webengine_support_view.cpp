/*
 * Builds the chat's web view from an embedded QML text and ties each item to a C++ controller that
 * answers its navigation, window and certificate questions. A view starts in create, on a disk
 * profile the factory shares among its views; load sets the address, and loaded puts the bridge
 * script into the page before the host hears of it. Page messages return over the web channel
 * through ChatBridgeObject to bridgeEvent. A wipe deletes cookies at once, but waits for the last
 * item to be destroyed before it drops the profile and moves to a new name and folder.
 */
#include "support/chat/webengine_support_view.h"

#include "api/api_deployment.h"
#include "models/records/app_log.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "support/chat/chat_bridge.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <iterator>
#include <memory>
#include <utility>

namespace bw {

namespace {

// The page side of the bridge: qwebchannel.js, then window.vornellSupport
// with postMessage only. Messages sent before the channel is up wait in a
// queue.
QString shimScript()
{
    // Built once and kept, since the text is the same for every page. The script returns early
    // where window.vornellSupport already exists, so a second run in the same page neither
    // replaces the object nor loses its queue. Queued messages are sent in the order they were
    // posted.
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString source;
        if (file.open(QIODevice::ReadOnly))
            source = QString::fromUtf8(file.readAll());
        return QStringLiteral("(function(){try{if(window.vornellSupport){return;}") + source +
               QStringLiteral(
                   "\nvar queue=[];var target=null;"
                   "window.vornellSupport={postMessage:function(m){m=String(m);if(target){target.postMessage(m);}"
                   "else{queue.push(m);}}};"
                   "new QWebChannel(qt.webChannelTransport,function(ch){target=ch.objects.vornellSupport;"
                   "while(queue.length){target.postMessage(queue.shift());}});"
                   "}catch(e){}})();");
    }();
    return script;
}

QList<QSslCertificate> configuredBundle()
{
    // The variable and the file are read anew on each call. With the variable unset or empty the
    // bundle is empty, and chainEndsInBundle then answers false for any chain.
    const QString path = qEnvironmentVariable(kApiCaBundleEnvironmentVariable);
    if (path.isEmpty())
        return {};
    return QSslCertificate::fromPath(path, QSsl::Pem);
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
X509Ptr x509Of(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    if (der.isEmpty())
        return X509Ptr(nullptr, &X509_free);
    // d2i_X509 moves the pointer it is given, so it gets this separate one; der has to stay alive
    // until the call returns. Bytes that cannot be parsed give a null X509Ptr, which signedBy
    // takes as not signed.
    const unsigned char *data = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()), &X509_free);
}

bool signedBy(const QSslCertificate &certificate, const QSslCertificate &issuer)
{
    X509Ptr subject = x509Of(certificate);
    X509Ptr ca = x509Of(issuer);
    if (!subject || !ca)
        return false;
    // The key is borrowed from ca and must not be freed here. X509_check_issued compares the names
    // and extensions of the two certificates without checking the signature, so X509_verify has to
    // follow; it returns 1 for a match, and 0 or a negative value otherwise.
    EVP_PKEY *key = X509_get0_pubkey(ca.get());
    return key && X509_check_issued(ca.get(), subject.get()) == X509_V_OK && X509_verify(subject.get(), key) == 1;
}

// While controller is null, navigations are ignored, certificate errors rejected and load results
// dropped, which covers the time before create sets it and after the view's destructor clears it.
// The bridge is different: it is registered in Component.onCompleted, so it must be an initial
// property, as one set later would not reach the channel. The names called on controller must
// match the Q_INVOKABLE methods of WebEngineSupportView.
const char *const kViewQml = R"QML(import QtQuick
import QtWebEngine
import QtWebChannel

// The support chat's web view. Its C++ controller decides every navigation,
// new window and certificate error, and hears loads and the page's bridge
// messages; the view itself opens nothing on its own.
WebEngineView {
    id: view
    objectName: "supportChatWebView"
    property QtObject controller: null
    // The one object the page reaches: window.vornellSupport.postMessage.
    property QtObject bridge: null
    anchors.fill: parent
    webChannel: WebChannel { id: channel }
    Component.onCompleted: if (bridge) channel.registerObject("vornellSupport", bridge)

    onNavigationRequested: function(request) {
        if (!controller || !controller.allowNavigation(request.url))
            request.action = WebEngineNavigationRequest.IgnoreRequest
    }
    onNewWindowRequested: function(request) {
        if (controller)
            controller.newWindowAsked(request.requestedUrl)
    }
    onCertificateError: function(error) {
        if (controller)
            controller.decideCertificate(error)
        else
            error.rejectCertificate()
    }
    onLoadingChanged: function(info) {
        if (!controller)
            return
        if (info.status === WebEngineView.LoadSucceededStatus)
            controller.loaded(info.url)
        else if (info.status === WebEngineView.LoadFailedStatus)
            controller.failed(info.errorString + " (" + info.errorCode + ")")
    }
    function runScript(script, token) {
        view.runJavaScript(script, function(result) {
            if (view.controller)
                view.controller.scriptDone(token, result === undefined ? null : result)
        })
    }
}
)QML";

} // namespace

void ChatBridgeObject::postMessage(const QString &json)
{
    // Text that readChatBridgeMessage cannot read is dropped without a signal.
    const std::optional<ChatBridgeMessage> read = readChatBridgeMessage(json.toUtf8());
    if (read)
        emit message(read->type, read->payload);
}

bool chainEndsInBundle(const QList<QSslCertificate> &chain, const QList<QSslCertificate> &bundle)
{
    if (chain.isEmpty() || bundle.isEmpty())
        return false;
    // Only the last certificate of the chain is compared. It passes when it is itself in the
    // bundle, or when a bundle certificate issued it, which covers a server that leaves the root
    // out of its chain.
    const QSslCertificate &last = chain.last();
    for (const QSslCertificate &ca : bundle)
        if (ca == last || signedBy(last, ca))
            return true;
    return false;
}

bool chainEndsInConfiguredBundle(const QList<QSslCertificate> &chain)
{
    return chainEndsInBundle(chain, configuredBundle());
}

void decideByConfiguredBundle(const QWebEngineCertificateError &error, const QString &tag)
{
    // The error arrives const while accepting and rejecting are not const calls, so the answer is
    // given through a copy.
    QWebEngineCertificateError answer = error;
    if (chainEndsInConfiguredBundle(error.certificateChain())) {
        answer.acceptCertificate();
        return;
    }
    appLog(tag + QStringLiteral(" certificate refused for ") + error.url().host() + QStringLiteral(": ") +
           error.description());
    answer.rejectCertificate();
}

bool loadEngineComponent(QQmlComponent &component, const char *qml, const QUrl &url)
{
    component.setData(QByteArray(qml), url);
    if (component.isLoading()) {
        // The nested loop lets other events run before this returns, so callers can be re-entered
        // here. It ends at the first status change or after 5 s; the timer has wait as its context
        // and so cannot fire once the loop object is gone. A timeout or a QML error both end as
        // false from isReady.
        QEventLoop wait;
        QObject::connect(&component, &QQmlComponent::statusChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return component.isReady();
}

WebEngineSupportView::WebEngineSupportView(const SupportWebViewConfig &config, QQuickItem *item, QObject *bridgeParent)
    : m_config(config), m_item(item)
{
    Q_UNUSED(bridgeParent);
}

WebEngineSupportView::~WebEngineSupportView()
{
    // The item may already have been deleted with its visual parent, in which case the pointer is
    // null and nothing is left to do. The controller is cleared first, so that signals sent while
    // the item is taken apart do not reach this half-destroyed object.
    if (QQuickItem *item = m_item.data()) {
        item->setProperty("controller", QVariant::fromValue<QObject *>(nullptr));
        item->setVisible(false);
        item->setParentItem(nullptr);
        // The host drops a view only from a deferred delete, never from
        // inside one of the item's own signals, so the item can go now.
        delete item;
    }
}

void WebEngineSupportView::load(const QUrl &url)
{
    // Setting the property starts the navigation, which still passes through allowNavigation.
    if (m_item)
        m_item->setProperty("url", url);
}

void WebEngineSupportView::runScript(const QString &script, ScriptDone done)
{
    if (!m_item) {
        if (done)
            done(false, QStringLiteral("no view"));
        return;
    }
    // The token links the later answer from QML to its callback. The callback is stored before the
    // script is started, so scriptDone can find it however soon the answer comes. A script without
    // a callback uses up a number but stores nothing.
    const int token = m_nextToken++;
    if (done)
        m_pending.insert(token, std::move(done));
    QMetaObject::invokeMethod(m_item.data(), "runScript", Q_ARG(QVariant, script), Q_ARG(QVariant, token));
}

void WebEngineSupportView::scriptDone(int token, const QVariant &result)
{
    // take removes the entry, so a callback runs once at most; an unknown token yields an empty
    // function and is ignored.
    if (ScriptDone done = m_pending.take(token))
        done(true, result);
}

void WebEngineSupportView::wipeStoredData(std::function<void()> done)
{
    // The script and the cookie deletion are only requested here, and done is called without
    // waiting for either. The cookies belong to the shared profile, so other views on it lose
    // theirs too.
    runScript(kChatClearStorageScript, {});
    if (m_item) {
        if (auto *profile = m_item->property("profile").value<QQuickWebEngineProfile *>())
            profile->cookieStore()->deleteAllCookies();
    }
    if (done)
        done();
}

QObject *WebEngineSupportView::item() const { return m_item.data(); }

bool WebEngineSupportView::allowNavigation(const QUrl &url)
{
    return !m_config.decideNavigation || m_config.decideNavigation(url) == NavigationDecision::allow;
}

void WebEngineSupportView::newWindowAsked(const QUrl &url)
{
    if (m_config.onCreateWindowRequest)
        m_config.onCreateWindowRequest(url);
}

void WebEngineSupportView::decideCertificate(const QWebEngineCertificateError &error)
{
    decideByConfiguredBundle(error, QStringLiteral("[crisp-host]"));
}

void WebEngineSupportView::loaded(const QUrl &url)
{
    // The bridge script is sent first, so scripts the host runs on pageLoaded come after it.
    runScript(shimScript(), {});
    emit pageLoaded(url);
}

void WebEngineSupportView::failed(const QString &description) { emit mainFrameError(description); }

WebEngineSupportViewFactory::WebEngineSupportViewFactory() = default;

WebEngineSupportViewFactory::~WebEngineSupportViewFactory() = default;

namespace {

// The profile's name; a sign-out moves to a fresh one, so nothing the engine
// still holds of the old one (in memory or on disk) reaches the next account.
const QString kProfileNameKey = QStringLiteral("support_chat_profile_name_v1");

QString currentProfileName()
{
    QString name = preferences().getString(kProfileNameKey).value_or(QString());
    // The name becomes a folder name, so a stored value is used only if it has 1 to 40 lowercase
    // letters, digits or hyphens; a path separator or a dot makes it fall back to the default.
    if (name.isEmpty() || !QRegularExpression(QStringLiteral("^[a-z0-9-]{1,40}$")).match(name).hasMatch())
        name = QStringLiteral("support-chat");
    return name;
}

QString chatProfilesRoot()
{
    return QDir(Paths::appSupportDir()).filePath(QStringLiteral("support_chat_profile"));
}

// The engine's own default folders for a named profile. Ours never live there, but builds
// that named the profile before giving it a folder left each profile's history and icons in them.
QStringList engineDefaultProfileRoots()
{
    QStringList roots;
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (!base.isEmpty())
            roots.append(QDir(base).filePath(QStringLiteral("QtWebEngine")));
    }
    return roots;
}

// Removes every profile folder but the current one's, and every chat profile in
// the engine's default folders; false when one stays.
bool removeOldChatProfileFolders()
{
    // The name is read at each run, so the delayed attempts spare whichever profile is current by
    // then.
    const QString current = currentProfileName();
    QDir root(chatProfilesRoot());
    bool allGone = true;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name == current)
            continue;
        QDir old(root.filePath(name));
        if (!old.removeRecursively())
            allGone = false;
    }
    for (const QString &engineRoot : engineDefaultProfileRoots()) {
        const QDir folder(engineRoot);
        // The pattern also matches the current name, which is harmless because the current
        // profile's folder is under chatProfilesRoot.
        for (const QString &name :
             folder.entryList({QStringLiteral("support-chat*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!QDir(folder.filePath(name)).removeRecursively())
                allGone = false;
    }
    return allGone;
}

// The engine lets a deleted profile go on its own threads some time after
// the deletion, writing its history and icon databases on the way out, which
// can bring the folder back after a first removal. So the removal is tried
// again once the engine has had time to finish, and each start clears what
// a run that ended first left.
void clearOldChatProfilesOnceReleased()
{
    removeOldChatProfileFolders();
    constexpr int kRetryDelaysMs[] = {1000, 5000};
    // Both timers start now, so the attempts come 1 s and 5 s after this call, not one after the
    // other. Only the last one logs the outcome. The application object as context keeps them from
    // running after it is gone.
    for (std::size_t i = 0; i < std::size(kRetryDelaysMs); ++i) {
        const bool last = i + 1 == std::size(kRetryDelaysMs);
        QTimer::singleShot(kRetryDelaysMs[i], QCoreApplication::instance(), [last] {
            const bool gone = removeOldChatProfileFolders();
            if (last)
                appLog(gone ? QStringLiteral("[crisp-host] old chat profiles cleared")
                            : QStringLiteral("[crisp-host] an old chat profile folder stays"));
        });
    }
}

} // namespace

QString WebEngineSupportViewFactory::storagePath()
{
    // The path follows the stored name: with none stored it ends in
    // support_chat_profile/support-chat, and it changes as soon as finishWipe stores a new one.
    return QDir(Paths::appSupportDir()).filePath(QStringLiteral("support_chat_profile/") + currentProfileName());
}

QQuickWebEngineProfile *WebEngineSupportViewFactory::profile()
{
    if (!m_profile) {
        // No profile of ours is open yet: what earlier runs left can go.
        if (!std::exchange(m_oldProfilesSwept, true))
            removeOldChatProfileFolders();
        m_profile = new QQuickWebEngineProfile();
        // The folders first: a name or a switch to disk while none is set opens
        // the history and icon databases in the engine's own default folder,
        // where they stay and outlive every sign-out.
        m_profile->setPersistentStoragePath(storagePath());
        m_profile->setCachePath(QDir(storagePath()).filePath(QStringLiteral("cache")));
        m_profile->setStorageName(currentProfileName());
        m_profile->setOffTheRecord(false);
        m_profile->setHttpUserAgent(kChatUserAgent);
    }
    return m_profile;
}

std::unique_ptr<SupportWebView> WebEngineSupportViewFactory::create(const SupportWebViewConfig &config, QObject *parent)
{
    // A null parent, or one without a QML engine, ends in a null view, since the component can
    // only be made in an engine.
    auto *parentItem = qobject_cast<QQuickItem *>(parent);
    QQmlEngine *engine = parentItem ? qmlEngine(parentItem) : nullptr;
    if (!engine) {
        appLog(QStringLiteral("[crisp-host] web view needs a panel item to live in"));
        return nullptr;
    }
    QQmlComponent component(engine);
    if (!loadEngineComponent(component, kViewQml, QUrl(QStringLiteral("supportchat:SupportChatWebView.qml")))) {
        appLog(QStringLiteral("[crisp-host] web view not made (status %1): ").arg(int(component.status())) +
               component.errorString());
        return nullptr;
    }
    // The bridge has no parent until the item exists, so the failure path below has to delete it
    // by hand.
    auto *bridge = new ChatBridgeObject;
    QQuickWebEngineProfile *usedProfile = profile();
    // The agent is set on the shared profile, so it applies to the other views on it as well.
    usedProfile->setHttpUserAgent(config.userAgent.isEmpty() ? kChatUserAgent : config.userAgent);
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("profile"), QVariant::fromValue<QObject *>(usedProfile)},
         {QStringLiteral("bridge"), QVariant::fromValue<QObject *>(bridge)}},
        qmlContext(parentItem));
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        appLog(QStringLiteral("[crisp-host] web view not made: ") + component.errorString());
        delete made;
        delete bridge;
        return nullptr;
    }
    // The view deletes the item in its destructor, so the QML engine must not collect it. The
    // bridge then goes with the item as its child.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    bridge->setParent(item);
    item->setParentItem(parentItem);
    auto view = std::make_unique<WebEngineSupportView>(config, item, nullptr);
    // From here on the item can navigate; before this each request was ignored.
    item->setProperty("controller", QVariant::fromValue<QObject *>(view.get()));
    QObject::connect(bridge, &ChatBridgeObject::message, view.get(), &SupportWebView::bridgeEvent);
    // Tracked so that wipeProfile knows which items still use the profile.
    m_items.append(item);
    return view;
}

void WebEngineSupportViewFactory::wipeProfile(std::function<void()> done)
{
    if (m_profile)
        m_profile->cookieStore()->deleteAllCookies();
    // The storage folder goes once no view uses the profile any more.
    m_items.removeAll(nullptr);
    if (m_items.isEmpty()) {
        finishWipe(std::move(done));
        return;
    }
    // The counter and done are shared by the connections below. With two live items it goes from 2
    // to 1 when the first is destroyed, and to 0 with the second, which alone calls finishWipe.
    auto remaining = std::make_shared<int>(static_cast<int>(m_items.size()));
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    for (const QPointer<QQuickItem> &item : std::as_const(m_items)) {
        QObject::connect(item.data(), &QObject::destroyed, [this, remaining, shared] {
            if (--*remaining == 0)
                finishWipe(std::move(*shared));
        });
    }
}

void WebEngineSupportViewFactory::finishWipe(std::function<void()> done)
{
    // QObject clears its QPointers before it emits destroyed, so the item whose end led here is
    // already null and is removed too.
    m_items.removeAll(nullptr);
    // A view made meanwhile keeps the profile; its cookies went above.
    if (!m_items.isEmpty()) {
        if (done)
            done();
        return;
    }
    if (m_profile) {
        delete m_profile;
        m_profile = nullptr;
    }
    // Time and a random number, both in base 36, keep two sign-outs in the same millisecond apart.
    // The result has about 29 characters (13 + 8 + 1 + up to 7), all of them allowed by
    // currentProfileName.
    const QString fresh = QStringLiteral("support-chat-") + QString::number(QDateTime::currentMSecsSinceEpoch(), 36) +
                          QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 36);
    // Taken before the new name is stored, because storagePath would then point to the new folder.
    const QString oldPath = storagePath();
    if (!preferences().setString(kProfileNameKey, fresh)) {
        appLog(QStringLiteral("[crisp-host] deleteAllCookies failed: the new profile name was not stored"));
        // The same name is used again; its folder must not hand anything on.
        if (QDir folder(oldPath); folder.exists() && !folder.removeRecursively())
            appLog(QStringLiteral("[crisp-host] the old chat profile folder stays: ") + oldPath);
    }
    // With the new name stored, the old folder no longer counts as current and is removed here.
    // done does not wait for the delayed attempts.
    clearOldChatProfilesOnceReleased();
    if (done)
        done();
}

void installWebEngineSupportViews()
{
    // The slot holds a plain pointer, so the factory is static and outlives the calls made through
    // it.
    static WebEngineSupportViewFactory factory;
    installedSupportWebViewFactory().exchange(&factory);
}

} // namespace bw
