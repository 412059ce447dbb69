#include "host_shell.h"
#include "host_test_support.h"
#include "install_location_probe.h"
#include "reopen_listener.h"
#include "support/virtual_display.h"
#include "window_extension.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bw;
using namespace bw::host;

namespace {

class HostShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        HostOptions options;
        options.launchAtLogin = std::make_unique<host::test::FakeLaunchAtLogin>();
        options.runtimeDir = m_runtime.path();
        m_shell = std::make_unique<HostShell>(std::move(options));
    }

    QQuickView *window() const { return m_shell->window(); }

    // What App's entry does for the quit hand-off: a handler on "window_ext".
    void countQuitRequests()
    {
        m_shell->messenger().setHandler(QStringLiteral("window_ext"),
                                        [this](const QString &method, const QVariant &, MethodReplySink reply) {
                                            if (method == QLatin1String("shouldTerminate"))
                                                ++m_quitRequests;
                                            else if (method == QLatin1String("marker"))
                                                ++m_markers;
                                            reply(MethodReply::success());
                                        });
    }

    // Everything queued before this point has been handled once the marker is.
    void drainMessenger()
    {
        const int expected = m_markers + 1;
        m_shell->messenger().invoke(QStringLiteral("window_ext"), QStringLiteral("marker"), {}, {});
        ASSERT_TRUE(bw::test::waitUntil([&] { return m_markers >= expected; }));
    }

    // App's first show, after which reopen may act.
    void showAsApp()
    {
        window()->show();
        ASSERT_TRUE(bw::test::waitUntil([&] { return window()->isExposed(); }));
    }

    QString writeRootDocument(const QByteArray &qml)
    {
        const QString path = m_runtime.filePath(QStringLiteral("Root.qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qml);
        return path;
    }

    QTemporaryDir m_runtime;
    std::unique_ptr<HostShell> m_shell;
    int m_quitRequests = 0;
    int m_markers = 0;
};

} // namespace

TEST_F(HostShellTest, AnEntryThatNeverShowsTheWindowLeavesItUnexposedAndTheFrameHolds)
{
    bool everExposed = false;
    QObject watching;
    QObject::connect(window(), &QWindow::visibleChanged, &watching, [&](bool visible) { everExposed |= visible; });
    const QRect before = window()->geometry();
    EXPECT_EQ(before, HostShell::initialFrame());
    EXPECT_FALSE(window()->isVisible());

    const QString root = writeRootDocument("import QtQuick\nRectangle { width: 300; height: 200; color: \"teal\" }\n");
    const int code = m_shell->runApp([&](HostContext *context) {
        EXPECT_EQ(context->window, window());
        EXPECT_EQ(context->messenger, &m_shell->messenger());
        context->window->setSource(QUrl::fromLocalFile(root));
        return context->window->status() == QQuickView::Ready ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    countQuitRequests();
    drainMessenger();

    EXPECT_EQ(window()->geometry(), before);
    EXPECT_FALSE(window()->isExposed());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(everExposed);
}

TEST_F(HostShellTest, ClosingTheWindowOrQtsQuitLeavesTheEventLoopRunning)
{
    countQuitRequests();
    showAsApp();
    bool stillRunning = false;
    QTimer::singleShot(0, [&] {
        window()->close();
        QCoreApplication::quit();
        // Queued behind whatever closing and quitting set off.
        QTimer::singleShot(0, [&] {
            drainMessenger();
            stillRunning = true;
            QCoreApplication::exit(0);
        });
    });
    QTimer guard;
    guard.callOnTimeout([] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(window()->isVisible());
    // Qt's quit became one quit request; closing the window made none.
    EXPECT_EQ(m_quitRequests, 1);
}

TEST_F(HostShellTest, EachQuitRequestDeliversOneShouldTerminate)
{
    countQuitRequests();
    showAsApp();
    window()->requestActivate();
    ASSERT_TRUE(bw::test::waitUntil([&] { return window()->isActive(); }));

    const std::pair<const char *, std::function<void()>> requests[] = {
        {"Ctrl+Q", [&] { QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier); }},
        {"SIGTERM", [] { ::raise(SIGTERM); }},
        {"SIGINT", [] { ::raise(SIGINT); }},
    };
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        const int before = m_quitRequests;
        request();
        ASSERT_TRUE(bw::test::waitUntil([&] { return m_quitRequests > before; }));
        drainMessenger();
        EXPECT_EQ(m_quitRequests, before + 1);
        EXPECT_TRUE(window()->isVisible());
    }

    // Without a listener on "window_ext" a request goes nowhere and ends nothing.
    m_shell->messenger().setHandler(QStringLiteral("window_ext"), {});
    auto noListener = host::test::callAndWait(m_shell->messenger(), QStringLiteral("window_ext"),
                                        QStringLiteral("shouldTerminate"));
    ASSERT_TRUE(noListener.has_value());
    EXPECT_EQ(noListener->kind, MethodReply::Kind::notImplemented);
    ::raise(SIGTERM);
    WindowExtension::sharedInstance()->requestQuit();
    noListener = host::test::callAndWait(m_shell->messenger(), QStringLiteral("launch_at_startup"),
                                   QStringLiteral("launchAtStartupIsEnabled"));
    EXPECT_TRUE(noListener.has_value());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(HostShellTest, ReopenOverTheListenerBringsBackAHiddenWindowOnly)
{
    const QString path = m_shell->reopenListener().socketPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(m_runtime.filePath(QStringLiteral("brindlewave/"))));
    EXPECT_EQ(QFile::permissions(m_runtime.filePath(QStringLiteral("brindlewave"))),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser);

    auto reopen = [&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        // The reply is our pid; the listener closes right after it.
        EXPECT_TRUE(bw::test::waitUntil([&] { return socket.canReadLine(); }));
        return socket.readLine().trimmed();
    };
    const QByteArray ourPid = QByteArray::number(QCoreApplication::applicationPid());

    // Before App has shown its window the launch-hiding rule keeps it hidden.
    EXPECT_EQ(reopen(), ourPid);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window()->isVisible());

    showAsApp();
    window()->hide();
    ASSERT_FALSE(window()->isVisible());
    EXPECT_EQ(reopen(), ourPid);
    ASSERT_TRUE(bw::test::waitUntil([&] { return window()->isExposed() && window()->isActive(); }));

    const QRect frame = window()->geometry();
    int visibilityChanges = 0;
    QObject watching;
    QObject::connect(window(), &QWindow::visibleChanged, &watching, [&] { ++visibilityChanges; });
    EXPECT_EQ(reopen(), ourPid);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->geometry(), frame);
    EXPECT_EQ(visibilityChanges, 0);
}

namespace {

enum ForeignPeerOutcome
{
    kCutOff = 0,
    kAnswered = 1,
    kCannotBecomeForeign = 10,
    kCannotConnect = 11,
};

// In a child: become uid "nobody" yet keep the right to enter our private
// folder, so only the listener's own check can turn the peer away.
[[noreturn]] void connectAsNobody(const QByteArray &path)
{
    constexpr uid_t kNobody = 65534;
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(kCannotBecomeForeign);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        ::_exit(kCannotBecomeForeign);
    data[0].effective |= 1u << CAP_DAC_OVERRIDE;
    if (::syscall(SYS_capset, &header, data) != 0)
        ::_exit(kCannotBecomeForeign);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        ::_exit(kCannotConnect);
    char reply[32];
    ::_exit(::read(fd, reply, sizeof reply) > 0 ? kAnswered : kCutOff);
}

} // namespace

TEST_F(HostShellTest, APeerOfAnotherUserIsCutOffWithoutAReopen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    showAsApp();
    window()->hide();
    const QByteArray path = QFile::encodeName(m_shell->reopenListener().socketPath());
    ASSERT_LT(size_t(path.size()), sizeof(sockaddr_un::sun_path));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        connectAsNobody(path);
    int status = 0;
    bool reaped = false;
    ASSERT_TRUE(bw::test::waitUntil([&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); }));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotBecomeForeign)
        GTEST_SKIP() << "this system does not let a child keep its folder rights as another user";
    EXPECT_EQ(WEXITSTATUS(status), kCutOff);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window()->isVisible());
}

namespace {

// App's side of the link feed: what reached its events channel.
class AppLinkListener
{
public:
    explicit AppLinkListener(MethodMessenger &messenger) : m_messenger(messenger)
    {
        m_messenger.setHandler(QLatin1String(kAppLinkEventsChannel),
                               [this](const QString &, const QVariant &link, MethodReplySink reply) {
                                   events.append(link.toString());
                                   reply(MethodReply::success());
                               });
    }
    QStringList listen()
    {
        std::optional<QStringList> waiting;
        m_messenger.invoke(QLatin1String(kAppLinksChannel), QStringLiteral("listen"), {},
                           [&waiting](MethodReply r) { waiting = r.value.toStringList(); });
        EXPECT_TRUE(bw::test::waitUntil([&] { return waiting.has_value(); }));
        return waiting.value_or(QStringList());
    }
    QStringList events;

private:
    MethodMessenger &m_messenger;
};

const QString kLink = QStringLiteral("brindlewave://install-config?url=http%3A%2F%2F127.0.0.1%2Fsub");

} // namespace

TEST_F(HostShellTest, AnExitPastTheDestructorsStillTakesTheSocketAndTheRecord)
{
    const QDir folder(QDir(m_runtime.path()).filePath(QStringLiteral("brindlewave")));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList left{QStringLiteral("instance-%1.sock").arg(pid), QStringLiteral("running-%1.json").arg(pid)};
    for (const QString &name : left)
        ASSERT_TRUE(folder.exists(name)) << name.toStdString() << " is not made at start";
    m_shell->context()->releaseRuntimeFiles();
    for (const QString &name : left)
        EXPECT_FALSE(folder.exists(name)) << name.toStdString();
}

TEST_F(HostShellTest, TheCommandLinesLinkWaitsForAppAndLaterOnesGoStraightThrough)
{
    m_shell.reset();
    HostOptions options;
    options.launchAtLogin = std::make_unique<host::test::FakeLaunchAtLogin>();
    options.runtimeDir = m_runtime.path();
    options.arguments = QStringList{QStringLiteral("brindlewave"), QStringLiteral("--flag"), kLink};
    m_shell = std::make_unique<HostShell>(std::move(options));

    AppLinkListener app(m_shell->messenger());
    EXPECT_EQ(app.listen(), QStringList{kLink});
    EXPECT_TRUE(app.listen().isEmpty()) << "handed over once";

    // A second start's link over the reopen listener; then a plain reopen.
    auto ask = [&](const QByteArray &request) {
        QLocalSocket socket;
        socket.connectToServer(m_shell->reopenListener().socketPath());
        EXPECT_TRUE(socket.waitForConnected(2000));
        if (!request.isEmpty())
            socket.write(request);
        EXPECT_TRUE(bw::test::waitUntil([&] { return socket.canReadLine(); }));
        return socket.readLine().trimmed();
    };
    const QByteArray ourPid = QByteArray::number(QCoreApplication::applicationPid());
    EXPECT_EQ(ask("link " + kLink.toUtf8() + "\n"), ourPid);
    ASSERT_TRUE(bw::test::waitUntil([&] { return app.events.size() == 1; }));
    EXPECT_EQ(app.events, QStringList{kLink});
    EXPECT_EQ(ask("reopen\n"), ourPid);
    EXPECT_EQ(ask("link https://elsewhere.example/\n"), ourPid) << "not our scheme: dropped";
    EXPECT_EQ(ask(QByteArray()), ourPid) << "a peer that says nothing still gets its reopen";
    QCoreApplication::processEvents();
    EXPECT_EQ(app.events.size(), 1);
}

TEST_F(HostShellTest, ASecondStartHandsItsLinkToTheRunningCopy)
{
    AppLinkListener app(m_shell->messenger());
    app.listen();
    InstallLocationContext second;
    second.runtimeFolder = m_runtime.filePath(QStringLiteral("brindlewave"));
    second.handOverLink = kLink;
    // The request may finish after the test; its lines go somewhere that lives.
    auto lines = std::make_shared<QStringList>();
    second.log = [lines](const QString &line) { lines->append(line); };
    InstallLocationProbe::requestReopen(second, RunningCopy{QCoreApplication::applicationPid(), 0, {}, {}});
    ASSERT_TRUE(bw::test::waitUntil([&] { return app.events.size() == 1; }));
    EXPECT_EQ(app.events, QStringList{kLink});
}

namespace {

const char *const kSecondStartChild = "BW_SECOND_START_RUNTIME";

} // namespace

// A second start, in a process of its own, sweeps the runtime folder as
// every start does before it asks the running copy to come back: the running
// copy's reopen socket, which Qt bound under a passing name, stays, and the
// second start's link still reaches it.
TEST(HostSecondStart, SweepsAroundTheRunningCopyAndHandsItsLinkOver)
{
    if (const QString runtime = qEnvironmentVariable(kSecondStartChild); !runtime.isEmpty()) {
        HostOptions options;
        options.launchAtLogin = std::make_unique<host::test::FakeLaunchAtLogin>();
        options.runtimeDir = runtime;
        HostShell second(std::move(options));
        return;
    }
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    HostOptions options;
    options.launchAtLogin = std::make_unique<host::test::FakeLaunchAtLogin>();
    options.runtimeDir = runtime.path();
    HostShell first(std::move(options));
    const QString socket = first.reopenListener().socketPath();
    ASSERT_TRUE(QFileInfo::exists(socket));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSecondStartChild), runtime.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HostSecondStart.SweepsAroundTheRunningCopyAndHandsItsLinkOver")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the second start took the running copy's socket for stale";

    AppLinkListener app(first.messenger());
    app.listen();
    InstallLocationContext second;
    second.runtimeFolder = runtime.filePath(QStringLiteral("brindlewave"));
    second.handOverLink = kLink;
    auto lines = std::make_shared<QStringList>();
    second.log = [lines](const QString &line) { lines->append(line); };
    InstallLocationProbe::requestReopen(second, RunningCopy{QCoreApplication::applicationPid(), 0, {}, {}});
    ASSERT_TRUE(bw::test::waitUntil([&] { return app.events.size() == 1; })) << lines->join(u'\n').toStdString();
    EXPECT_EQ(app.events, QStringList{kLink});
}

// An 8-bit X display gives no OpenGL context: the window is drawn in
// software, its first frame comes, and the process ends normally instead of
// aborting.
TEST(HostSceneGraph, OnAnEightBitDisplayTheWindowIsDrawnInSoftware)
{
    if (!bw::test::onVirtualDisplay())
        return bw::test::expectPassesOnVirtualDisplay(QStringLiteral("320x240x8"));
    ASSERT_TRUE(useSoftwareSceneGraphWithoutOpenGl());
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    QQuickWindow window;
    window.resize(200, 100);
    window.setColor(Qt::darkCyan);
    bool drawn = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window.show();
    EXPECT_TRUE(bw::test::waitUntil([&] { return drawn; }));
    EXPECT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}
