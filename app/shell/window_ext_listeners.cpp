/*
 * Keeps a list of quit listeners and runs it when the host calls "shouldTerminate" on the channel,
 * then replies.
 */
#include "shell/window_ext_listeners.h"

namespace bw {

void WindowExtListeners::addShouldTerminateListener(Listener listener)
{
    // Calling an empty std::function throws, so one is dropped here rather than stored and met by
    // handle().
    if (listener)
        m_listeners.append(std::move(listener));
}

void WindowExtListeners::handle(const QString &method, const QVariant &, const MethodReplySink &reply)
{
    if (method == QLatin1String("shouldTerminate")) {
        // A copy: a listener that adds another must not disturb this round.
        const QList<Listener> listeners = m_listeners;
        for (const Listener &listener : listeners)
            listener();
    }
    // Sent after the listeners have returned; a caller may pass no sink.
    if (reply)
        reply(MethodReply::success());
}

void WindowExtListeners::installOn(MethodMessenger &messenger)
{
    messenger.setHandler(QLatin1String(kWindowExtChannel),
                         [this](const QString &method, const QVariant &arguments, MethodReplySink reply) {
                             handle(method, arguments, reply);
                         });
}

} // namespace bw
