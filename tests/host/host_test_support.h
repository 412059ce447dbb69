#pragma once

#include "launch_at_login.h"
#include "platform/method_channel.h"
#include "support/run_task.h"

#include <optional>

namespace bw::host::test {

// The facility without a desktop: a plain Boolean, or, refusing, one that the
// system never lets change.
class FakeLaunchAtLogin final : public LaunchAtLogin
{
public:
    explicit FakeLaunchAtLogin(bool refuses = false) : m_refuses(refuses) {}
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override
    {
        ++setCalls;
        if (!m_refuses)
            m_enabled = enabled;
    }
    int setCalls = 0;

private:
    bool m_refuses = false;
    bool m_enabled = false;
};

// One call through a messenger, waited for on the event loop.
inline std::optional<MethodReply> callAndWait(MethodMessenger &messenger, const QString &channel,
                                              const QString &method, const QVariant &arguments = {})
{
    auto reply = std::make_shared<std::optional<MethodReply>>();
    messenger.invoke(channel, method, arguments, [reply](MethodReply r) { *reply = std::move(r); });
    bw::test::waitUntil([&] { return reply->has_value(); });
    return *reply;
}

} // namespace bw::host::test
