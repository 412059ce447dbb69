#pragma once

// The app's own browser view, for a page the user's browser could not open
// (the payment page's fallback): a window of its own on the web engine. It
// keeps nothing on disk (an in-memory profile, dropped with the window), goes
// only to web pages (http and https; a page asking for a new window opens it
// in the same view), and takes a certificate error only for a chain of the
// configured CA bundle, as the chat's view does.

#include "pages/payment/payment_waiting_page.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

class QWebEngineCertificateError;

namespace bw {

class WebEngineInAppBrowser final : public QObject, public InAppBrowser
{
    Q_OBJECT

public:
    // The window's QML is made in engine, the main view's; the window goes
    // with this object.
    explicit WebEngineInAppBrowser(QQmlEngine *engine, QObject *parent = nullptr);
    ~WebEngineInAppBrowser() override;

    // A second page replaces the first in the same window.
    bool open(const QString &url) override;
    QQuickWindow *window() const { return m_window.data(); }

    Q_INVOKABLE bool allowNavigation(const QUrl &url) const;
    Q_INVOKABLE void decideCertificate(const QWebEngineCertificateError &error);

private:
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};

} // namespace bw
