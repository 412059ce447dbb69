#pragma once

#include "platform/method_channel.h"

#include <QList>

#include <functional>

namespace bw {

// App's side of "window_ext": the way a quit request from the host reaches the
// application. Each "shouldTerminate" runs the listeners in the order they
// were added; every other method ("taskbarCreated" among them) is ignored. The
// reply is always the empty success.
class WindowExtListeners final
{
public:
    using Listener = std::function<void()>;

    void addShouldTerminateListener(Listener listener);
    void handle(const QString &method, const QVariant &arguments, const MethodReplySink &reply);

    // Installs handle() as the channel's handler. The listeners must outlive it
    // on the messenger.
    void installOn(MethodMessenger &messenger);

private:
    QList<Listener> m_listeners;
};

} // namespace bw
