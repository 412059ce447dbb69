// The chat host with the real WebEngine view, under a virtual display,
// against a small HTTPS chat page on 127.0.0.1 (the chat names are mapped
// there by the engine's host-resolver rules; the certificate is signed by a
// test CA given as the CA bundle). The page's $crisp arrives late, as the
// real loader's does; a reply the test posts reaches it through its poll.

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "page_server_tls.h"
#include "support/chat/chat_bridge.h"
#include "support/chat/chat_host.h"
#include "support/chat/webengine_support_view.h"
#include "support/fake_root_overlay.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/webview_fuse.h"
#include "support/build_paths.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

const char *const kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div class="crisp-client"></div><script>
var seen = 'cookie=' + document.cookie + ';stored=' + (localStorage.getItem('who') || '');
fetch('/report?' + encodeURIComponent(seen));
localStorage.setItem('who', 'first');
document.cookie = 'session=first; path=/; Secure; max-age=86400';
window.$crisp = [];
var handlers = {}; var unread = 0;
setTimeout(function () {
  window.$crisp = { push: function (c) { if (c[0] === 'on') handlers[c[1]] = c[2]; },
                    is: function () { return false; }, get: function () { return unread; } };
}, 400);
setInterval(function () {
  fetch('/poll').then(function (r) { return r.json(); }).then(function (j) {
    if (j.reply && handlers['message:received']) { unread += 1; handlers['message:received']({type: 'text', content: j.reply}); }
  }).catch(function () {});
}, 300);
</script></body></html>)HTML";

// Answers each request on its own connection.
class ChatPageServer final : public QObject
{
public:
    ChatPageServer(const service::CertificateFiles &files)
    {
        m_server.setSslConfiguration(test::pageServerTls(files));
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    quint16 port() const { return m_server.serverPort(); }

    bool failLoader = false;
    QString pendingReply;
    QStringList reports;

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_buffers[socket] += socket->readAll();
            const QByteArray &buffer = m_buffers[socket];
            if (!buffer.contains("\r\n\r\n"))
                return;
            const QByteArray target = buffer.split(' ').value(1);
            m_buffers.remove(socket);
            answer(socket, QUrl(QString::fromLatin1(target)));
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    void answer(QTcpSocket *socket, const QUrl &url)
    {
        QByteArray status = "200 OK";
        QByteArray type = "text/html; charset=utf-8";
        QByteArray body;
        QByteArray extra;
        if (url.path() == QLatin1String("/chat/embed/")) {
            if (failLoader) {
                status = "500 Internal Server Error";
            } else {
                body = kPage;
            }
        } else if (url.path() == QLatin1String("/poll")) {
            type = "application/json";
            body = pendingReply.isEmpty() ? QByteArray("{}")
                                          : QByteArray("{\"reply\":\"") + pendingReply.toUtf8() + "\"}";
            pendingReply.clear();
        } else if (url.path() == QLatin1String("/report")) {
            reports.append(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toUtf8()));
        } else {
            status = "404 Not Found";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

class RealChatViewTest : public ::testing::Test
{
protected:
    RealChatViewTest()
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        // The engine's sandbox cannot run as root; only this test turns it off.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Software rendering, and the chat names on 127.0.0.1.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --host-resolver-rules=\"MAP *.chat.test 127.0.0.1\"");
        const service::CertificateResult made =
            service::ensureTestCertificates(tls.path(), {QStringLiteral("go.chat.test")});
        EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
        qputenv("BRINDLEWAVE_API_CA_BUNDLE", made.files.caCertPath.toUtf8());
        server = std::make_unique<ChatPageServer>(made.files);
        engine.addImportPath(test::stageQmlModule(bw::test::qmlModuleDir(), qmlDir));
        engine.loadData("import QtQuick\nimport QtQuick.Window\nWindow { visible: true; width: 420; height: 600 }");
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        EXPECT_NE(window, nullptr);
        test::runTask(fuse.initAtStartup());
        overlay.mount(&context, QSize(420, 600));
        installWebEngineSupportViews();
        // Each case starts as after a sign-out: nothing of an earlier case.
        bool wiped = false;
        installedSupportWebViewFactory().current()->wipeProfile([&] { wiped = true; });
        EXPECT_TRUE(waitPumping([&] { return wiped; }));
        ChatHostDeps d = defaultChatHostDeps();
        d.signedInUser = [this] { return user; };
        d.launchUrl = [](const QString &) {};
        d.writeActiveMarker = [](QString) -> QCoro::Task<> { co_return; };
        d.deleteActiveMarker = []() -> QCoro::Task<> { co_return; };
        const quint16 port = server->port();
        d.settings = [port] {
            ChatSettings s;
            s.embedBase = QStringLiteral("https://go.chat.test:%1").arg(port);
            s.chatDomain = QStringLiteral("chat.test");
            return s;
        };
        d.fuse = &fuse;
        d.gate = &gate;
        host = std::make_unique<CrispRealtimeWebviewHost>(d);
    }
    ~RealChatViewTest() override
    {
        host.reset();
        setAppLogListSink({});
    }

    // As the running app's loop does: objects handed to deleteLater go while
    // waiting.
    template <typename Pred>
    static bool waitPumping(Pred pred, int limitMs = 10000)
    {
        return test::waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return pred();
            },
            limitMs);
    }
    void signOut()
    {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await host->disposeAll(true);
            done = true;
        };
        QCoro::Task<> running = run();
        ASSERT_TRUE(waitPumping([&] { return done; }));
    }

    // The engine's default folders for named profiles hold no chat profile: its history
    // and icons name the chat's address, and nothing clears them there.
    static void expectNoProfileInTheEnginesFolders()
    {
        for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
            const QDir engineRoot(QStandardPaths::writableLocation(location) + QStringLiteral("/QtWebEngine"));
            EXPECT_TRUE(
                engineRoot.entryList({QStringLiteral("support-chat*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
                << engineRoot.path().toStdString() << ": " << engineRoot.entryList().join(' ').toStdString();
        }
    }

    // What the panel does: a view filling the window.
    void startListener()
    {
        test::runTask(host->startHiddenSupportListener(&context));
        ASSERT_TRUE(host->hasPanelEntry());
        ASSERT_NE(host->buildWebView(window->contentItem()), nullptr);
    }

    QTemporaryDir tls;
    QTemporaryDir qmlDir;
    test::TempAppRoot root;
    // One store for the process, as the product has: the engine keeps its
    // profiles for the process too.
    static test::MemoryPreferences &sharedPrefs()
    {
        static test::MemoryPreferences prefs;
        return prefs;
    }
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &sharedPrefs()};
    test::FakeRootOverlay overlay;
    const ScopedOverride<RootOverlay *> useOverlay{installedRootOverlay(), &overlay};
    std::unique_ptr<ChatPageServer> server;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    WebviewFuse fuse;
    SupportGate gate{fuse};
    QObject context;
    std::optional<UserInfo> user = UserInfo{.id = 42, .email = QStringLiteral("first@b.test")};
    QStringList logs;
    std::unique_ptr<CrispRealtimeWebviewHost> host;
};

TEST_F(RealChatViewTest, TheHiddenListenerGetsReadyAndHearsAReply)
{
    startListener();
    ASSERT_TRUE(test::waitUntil([&] { return host->crispReady(); }, 30000)) << logs.join('\n').toStdString();
    EXPECT_EQ(host->connectionState(), SupportConnectionState::ready);
    server->pendingReply = QStringLiteral("您好，有什么可以帮您？");
    ASSERT_TRUE(test::waitUntil([&] { return host->unreadCount() == 1; }, 15000));
    EXPECT_EQ(host->lastMessageValue().toString(), QStringLiteral("您好，有什么可以帮您？"));
}

TEST_F(RealChatViewTest, AFailingPageShowsTheError)
{
    server->failLoader = true;
    startListener();
    ASSERT_TRUE(test::waitUntil([&] { return host->connectionState() == SupportConnectionState::error; }, 30000))
        << logs.join('\n').toStdString();
}

TEST_F(RealChatViewTest, SignOutAfterAnIdleTeardownLeavesNothingForTheNextAccount)
{
    // What an earlier build left in the engine's default folder.
    const QString leftBehind = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                               QStringLiteral("/QtWebEngine/support-chat");
    ASSERT_TRUE(QDir().mkpath(leftBehind));
    QFile history(leftBehind + QStringLiteral("/History"));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.close();
    startListener();
    ASSERT_TRUE(test::waitUntil([&] { return host->crispReady(); }, 30000)) << logs.join('\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !server->reports.isEmpty(); }));
    EXPECT_EQ(server->reports.last(), QStringLiteral("cookie=;stored="));
    // The idle teardown leaves no view; sign-out then still wipes the profile.
    test::runTask(host->disposeSupportWebView(QStringLiteral("idle teardown")));
    const QString usedFolder = WebEngineSupportViewFactory::storagePath();
    ASSERT_TRUE(QDir(usedFolder).exists());
    signOut();
    // The old profile's folder (its history and icons name the chat's
    // address) goes once the engine has let it go, and nothing of it is
    // written back afterwards.
    EXPECT_NE(WebEngineSupportViewFactory::storagePath(), usedFolder);
    EXPECT_TRUE(waitPumping([&] { return !QDir(usedFolder).exists(); }, 20000));
    EXPECT_TRUE(waitPumping([&] { return logs.join('\n').contains(QStringLiteral("old chat profiles cleared")); }, 20000));
    EXPECT_FALSE(QDir(usedFolder).exists()) << QDir(usedFolder).entryList().join(' ').toStdString();
    // Nor does the engine keep a copy in its own default places.
    expectNoProfileInTheEnginesFolders();
    user = UserInfo{.id = 43, .email = QStringLiteral("second@b.test")};
    server->reports.clear();
    startListener();
    ASSERT_TRUE(test::waitUntil([&] { return !server->reports.isEmpty(); }, 30000));
    EXPECT_EQ(server->reports.last(), QStringLiteral("cookie=;stored="));
    expectNoProfileInTheEnginesFolders();
}

} // namespace
} // namespace bw
