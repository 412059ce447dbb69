#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWindow;

namespace bw {
class MethodMessenger;
}

namespace bw::host {

// Takes every quit request and hands it, once per request, to App as
// "shouldTerminate" on "window_ext". Nothing here ends the process: App's
// staged exit does, after it has put the network back. Requests are Ctrl+Q in
// the window, the session manager's quit, Qt's own quit path (quit events are
// swallowed) and SIGTERM or SIGINT, which arrive through a self-pipe and are
// handled on the UI loop. One instance at a time; it restores the previous
// signal dispositions when it goes.
class WindowExtension final : public QObject
{
    Q_OBJECT

public:
    WindowExtension(MethodMessenger &messenger, QWindow *window, QObject *parent = nullptr);
    ~WindowExtension() override;

    // The registered instance, or null before registration and after it is gone.
    static WindowExtension *sharedInstance();

    // Hands one quit request to App.
    void requestQuit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installSignalPipe();
    void removeSignalPipe();
    void drainSignalPipe();

    MethodMessenger &m_messenger;
    QPointer<QWindow> m_window;
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace bw::host
