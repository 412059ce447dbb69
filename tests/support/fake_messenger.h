#pragma once

#include "platform/method_channel.h"

#include <QHash>
#include <QList>

#include <optional>

namespace bw::test {

// The messenger as App sees it, without a host. Handlers App installs are kept
// so a test can call them as the host would (callHandler). App's own calls go
// to a handler the test set, answered at once, or wait in pending() for the
// test to answer, late or never.
class FakeMessenger final : public MethodMessenger
{
public:
    struct Call
    {
        QString channel;
        QString method;
        QVariant arguments;
        MethodReplySink reply;
    };

    void setHandler(const QString &channel, MethodHandler handler) override;
    void invoke(const QString &channel, const QString &method, const QVariant &arguments,
                MethodReplySink onReply) override;

    bool hasHandler(const QString &channel) const;
    // Runs the channel's handler; the reply if it answered before returning.
    std::optional<MethodReply> callHandler(const QString &channel, const QString &method,
                                           const QVariant &arguments = {});

    QList<Call> &pending() { return m_pending; }
    const QList<Call> &calls() const { return m_calls; }

private:
    QHash<QString, MethodHandler> m_handlers;
    QList<Call> m_pending;
    QList<Call> m_calls;
};

} // namespace bw::test
