/*
 * Routes calls through one handler per channel, in both directions. invoke() logs the call, then
 * either lets the handler answer or parks the call with its reply sink in the pending list, where
 * the test can answer it.
 */
#include "support/fake_messenger.h"

#include <memory>

namespace bw::test {

void FakeMessenger::setHandler(const QString &channel, MethodHandler handler)
{
    // An empty handler uninstalls the channel.
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void FakeMessenger::invoke(const QString &channel, const QString &method, const QVariant &arguments,
                           MethodReplySink onReply)
{
    // The log entry carries an empty reply sink; only the pending entry can be answered.
    m_calls.append(Call{channel, method, arguments, {}});
    if (const auto it = m_handlers.constFind(channel); it != m_handlers.cend()) {
        // The copy keeps the handler alive if it replaces or removes itself while running.
        const MethodHandler handler = *it;
        handler(method, arguments, std::move(onReply));
        return;
    }
    m_pending.append(Call{channel, method, arguments, std::move(onReply)});
}

bool FakeMessenger::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

std::optional<MethodReply> FakeMessenger::callHandler(const QString &channel, const QString &method,
                                                      const QVariant &arguments)
{
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.cend())
        return MethodReply::notImplemented();
    // Shared, so an answer that comes after this returns lands nowhere harmful.
    auto reply = std::make_shared<std::optional<MethodReply>>();
    const MethodHandler handler = *it;
    handler(method, arguments, [reply](MethodReply r) { *reply = std::move(r); });
    // Still empty when the handler has not answered yet, which differs from the notImplemented
    // reply for a channel without a handler.
    return *reply;
}

} // namespace bw::test
