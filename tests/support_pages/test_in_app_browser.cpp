// The app's own browser window on the real web engine, against a small HTTPS
// page on 127.0.0.1 whose certificate a test CA given as the CA bundle signs
// (its name is mapped there by the engine's host-resolver rules): the page
// shows in a window of its own, a link that is no web page is refused, and a
// closed window goes and a later page gets a new one.

#include "support/chat/in_app_browser.h"
#include "support/run_task.h"
#include "page_server_tls.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

// Answers every request with the same page, on its own connection.
class PageServer final : public QObject
{
public:
    explicit PageServer(const service::CertificateFiles &files)
    {
        m_server.setSslConfiguration(test::pageServerTls(files));
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = "<!doctype html><html><head><meta charset=\"utf-8\">"
                                            "<title>收银台</title></head><body>pay</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
};

class InAppBrowserTest : public ::testing::Test
{
protected:
    InAppBrowserTest()
    {
        // The engine's sandbox cannot run as root; only this test turns it off.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --host-resolver-rules=\"MAP pay.test 127.0.0.1\"");
        const service::CertificateResult made = service::ensureTestCertificates(tls.path(), {QStringLiteral("pay.test")});
        EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
        qputenv("BRINDLEWAVE_API_CA_BUNDLE", made.files.caCertPath.toUtf8());
        server = std::make_unique<PageServer>(made.files);
    }
    ~InAppBrowserTest() override
    {
        qunsetenv("BRINDLEWAVE_API_CA_BUNDLE");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
    QString pageUrl() const { return QStringLiteral("https://pay.test:%1/pay/BW1").arg(server->port()); }

    QTemporaryDir tls;
    std::unique_ptr<PageServer> server;
    QQmlEngine engine;
};

TEST_F(InAppBrowserTest, APageShowsInAWindowOfItsOwnAndAClosedWindowGoes)
{
    WebEngineInAppBrowser browser(&engine);
    EXPECT_FALSE(browser.open(QStringLiteral("alipays://platformapi/startapp?x=1"))) << "no web page";
    EXPECT_EQ(browser.window(), nullptr);

    ASSERT_TRUE(browser.open(pageUrl()));
    QPointer<QQuickWindow> first = browser.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return first->title() == QStringLiteral("收银台"); }, 30000))
        << "the page under a certificate of the bundle: " << first->title().toStdString();

    first->close();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return first.isNull();
        },
        10000));
    ASSERT_TRUE(browser.open(pageUrl()));
    EXPECT_NE(browser.window(), nullptr);
}

} // namespace
} // namespace bw
