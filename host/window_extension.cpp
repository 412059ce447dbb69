#include "window_extension.h"

#include "host_log.h"
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw::host {

namespace {

WindowExtension *g_instance = nullptr;

// Written by the signal handler, read on the UI loop: the handler itself may
// only do async-signal-safe work, so it writes one byte and returns.
int g_signalPipe[2] = {-1, -1};
struct sigaction g_previousTerm{};
struct sigaction g_previousInt{};

void onQuitSignal(int signo)
{
    const int savedErrno = errno;
    const char byte = char(signo);
    if (g_signalPipe[1] >= 0)
        [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

WindowExtension::WindowExtension(MethodMessenger &messenger, QWindow *window, QObject *parent)
    : QObject(parent), m_messenger(messenger)
{
    g_instance = this;
    QCoreApplication::instance()->installEventFilter(this);
    // Ctrl+Q is read from the key events of our windows rather than through a
    // QShortcut: under a QApplication a shortcut only matches while a widget
    // window is active, and ours is a Quick window. Spelt out, because on some
    // platforms the standard Quit sequence is empty.
    m_window = window;
#ifndef QT_NO_SESSIONMANAGER
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { requestQuit(); });
#endif
    installSignalPipe();
}

WindowExtension::~WindowExtension()
{
    removeSignalPipe();
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (g_instance == this)
        g_instance = nullptr;
}

WindowExtension *WindowExtension::sharedInstance()
{
    return g_instance;
}

void WindowExtension::requestQuit()
{
    m_messenger.invoke(QLatin1String(kWindowExtChannel), QStringLiteral("shouldTerminate"), QVariant(),
                       [](const MethodReply &reply) {
                           if (reply.kind == MethodReply::Kind::error)
                               hostLog(QStringLiteral("quit hand-off failed: %1").arg(reply.errorMessage));
                       });
}

bool WindowExtension::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's own quit path (QCoreApplication::quit, a platform quit request)
    // becomes a request too, so nothing but App's exit ends the loop.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        requestQuit();
        return true;
    }
    if (event->type() == QEvent::KeyPress && m_window && watched == m_window.data()) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->key() == Qt::Key_Q && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier
            && !key->isAutoRepeat()) {
            requestQuit();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowExtension::installSignalPipe()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        hostLog(QStringLiteral("no self-pipe for SIGTERM and SIGINT: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    ::fcntl(g_signalPipe[0], F_SETFL, ::fcntl(g_signalPipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_signalPipe[1], F_SETFL, ::fcntl(g_signalPipe[1], F_GETFL) | O_NONBLOCK);
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &WindowExtension::drainSignalPipe);

    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGINT, &action, &g_previousInt);
}

void WindowExtension::removeSignalPipe()
{
    if (g_signalPipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void WindowExtension::drainSignalPipe()
{
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(g_signalPipe[0], bytes, sizeof bytes);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            hostLog(QStringLiteral("%1 received: handing a quit request to the application")
                        .arg(bytes[i] == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
            requestQuit();
        }
    }
}

} // namespace bw::host
