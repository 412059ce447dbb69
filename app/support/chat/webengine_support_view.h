#pragma once

// The chat web view on Qt WebEngine: a SupportChatWebView item (QML) with its
// own persistent profile under the app's support folder, the page-side
// window.vornellSupport.postMessage(json) over a QWebChannel, and the TLS
// rule: a certificate error is accepted only when the chain ends in a
// certificate of the configured CA bundle.

#include "support/chat/support_web_view.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>

class QQmlComponent;
class QQuickItem;
class QQuickWebEngineProfile;
class QWebChannel;
class QWebEngineCertificateError;

namespace bw {

// What the page may call: postMessage alone.
class ChatBridgeObject final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QString &json);

signals:
    void message(const QString &type, const QVariant &payload);
};

class WebEngineSupportView final : public SupportWebView
{
    Q_OBJECT

public:
    WebEngineSupportView(const SupportWebViewConfig &config, QQuickItem *item, QObject *bridgeParent);
    ~WebEngineSupportView() override;

    void load(const QUrl &url) override;
    void runScript(const QString &script, ScriptDone done) override;
    void wipeStoredData(std::function<void()> done) override;
    QObject *item() const override;

    Q_INVOKABLE bool allowNavigation(const QUrl &url);
    Q_INVOKABLE void newWindowAsked(const QUrl &url);
    Q_INVOKABLE void decideCertificate(const QWebEngineCertificateError &error);
    Q_INVOKABLE void loaded(const QUrl &url);
    Q_INVOKABLE void failed(const QString &description);
    Q_INVOKABLE void scriptDone(int token, const QVariant &result);

private:
    SupportWebViewConfig m_config;
    QPointer<QQuickItem> m_item;
    QPointer<ChatBridgeObject> m_bridge;
    QHash<int, ScriptDone> m_pending;
    int m_nextToken = 1;
};

// Whether a certificate chain ends in a certificate of the bundle, or is
// signed by one: only then is its error accepted.
bool chainEndsInBundle(const QList<QSslCertificate> &chain, const QList<QSslCertificate> &bundle);
// The same against the configured CA bundle (BRINDLEWAVE_API_CA_BUNDLE).
bool chainEndsInConfiguredBundle(const QList<QSslCertificate> &chain);
// Accepts the error for a chain of the configured bundle, else refuses it
// and logs "<tag> certificate refused for <host>: <description>".
void decideByConfiguredBundle(const QWebEngineCertificateError &error, const QString &tag);

// Gives the component its QML text, which imports Qt's own modules only,
// and waits (5 s at most) while the web engine's module may still be loading
// its plugin, once per process in practice; true when it is ready to make.
bool loadEngineComponent(QQmlComponent &component, const char *qml, const QUrl &url);

class WebEngineSupportViewFactory final : public SupportWebViewFactory
{
public:
    WebEngineSupportViewFactory();
    ~WebEngineSupportViewFactory() override;
    std::unique_ptr<SupportWebView> create(const SupportWebViewConfig &config, QObject *parent) override;
    void wipeProfile(std::function<void()> done) override;

    // The profile's folder: "<app support>/support_chat_profile".
    static QString storagePath();

private:
    QQuickWebEngineProfile *profile();
    void finishWipe(std::function<void()> done);

    QQuickWebEngineProfile *m_profile = nullptr;
    QList<QPointer<QQuickItem>> m_items;
    bool m_oldProfilesSwept = false;
};

// Installs the WebEngine factory as the process's.
void installWebEngineSupportViews();

} // namespace bw
