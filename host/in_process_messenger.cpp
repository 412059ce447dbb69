#include "in_process_messenger.h"

#include "host_log.h"

#include <QPointer>

#include <memory>

namespace bw::host {

namespace {

// Holds a call's reply sink until the first answer. A second answer is dropped;
// a handler that lets go of the call without answering still yields one reply,
// an error, so no caller waits for nothing.
class PendingReply final
{
public:
    PendingReply(QPointer<QObject> context, QString channel, QString method, MethodReplySink sink)
        : m_context(std::move(context)), m_channel(std::move(channel)), m_method(std::move(method)),
          m_sink(std::move(sink))
    {
    }
    ~PendingReply()
    {
        if (m_sink)
            deliver(MethodReply::failure(QStringLiteral("no-reply"),
                                         QStringLiteral("the handler dropped the call without answering")));
    }
    PendingReply(const PendingReply &) = delete;
    PendingReply &operator=(const PendingReply &) = delete;

    void deliver(MethodReply reply)
    {
        MethodReplySink sink = std::exchange(m_sink, {});
        if (!sink) {
            hostLog(QStringLiteral("a second reply to %1 on %2 was dropped").arg(m_method, m_channel));
            return;
        }
        if (!m_context)
            return;
        QMetaObject::invokeMethod(
            m_context.data(), [sink = std::move(sink), reply = std::move(reply)]() mutable { sink(std::move(reply)); },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_context;
    QString m_channel;
    QString m_method;
    MethodReplySink m_sink;
};

} // namespace

InProcessMessenger::InProcessMessenger(QObject *parent) : QObject(parent) {}

void InProcessMessenger::setHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void InProcessMessenger::invoke(const QString &channel, const QString &method, const QVariant &arguments,
                                MethodReplySink onReply)
{
    QMetaObject::invokeMethod(
        this,
        [this, channel, method, arguments, onReply = std::move(onReply)]() mutable {
            dispatch(channel, method, arguments, std::move(onReply));
        },
        Qt::QueuedConnection);
}

void InProcessMessenger::dispatch(const QString &channel, const QString &method, const QVariant &arguments,
                                  MethodReplySink onReply)
{
    if (!onReply)
        onReply = [](MethodReply) {};
    auto pending = std::make_shared<PendingReply>(QPointer<QObject>(this), channel, method, std::move(onReply));
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.cend()) {
        pending->deliver(MethodReply::notImplemented());
        return;
    }
    // A copy, so a handler that replaces itself keeps running to its end.
    const MethodHandler handler = *it;
    handler(method, arguments, [pending](MethodReply reply) { pending->deliver(std::move(reply)); });
}

} // namespace bw::host
