#pragma once

#include "support/chat/crisp_chat_manager.h"

#include <QObject>
#include <QPointer>

class QWebEngineCertificateError;

namespace bw {

// Ties the page's WebEngineView to the manager while it lives, so a sign-out
// can clear what the live page stored.
class ChatPageViewLink : public QObject, public ChatPageWebView
{
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)

public:
    using QObject::QObject;
    ~ChatPageViewLink() override;

    QObject *view() const { return m_view; }
    void setView(QObject *view);

    QCoro::Task<> clearPageStorage() override;
    QCoro::Task<> deleteAllCookies() override;
    // The chat's own rule: an error is accepted only for a chain that ends in
    // the configured CA bundle.
    Q_INVOKABLE void decideCertificate(const QWebEngineCertificateError &error);

signals:
    void viewChanged();

private:
    QPointer<QObject> m_view;
};

// The panel's browser ways out for QML (the SupportOpeners singleton).
class SupportOpenersQml : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void openServiceSite(QObject *context);
    Q_INVOKABLE void openBackupChatChannel(QObject *context);
};

// The customer-service page's state, its view link and the debounced size as
// QML types.
void registerChatPageQmlTypes();

} // namespace bw
