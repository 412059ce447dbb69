#pragma once

// This machine's own addresses, which tell connections from other devices
// apart from local ones: the traffic sampler and the LAN client tracker share
// one enumeration.

#include "platform/expected.h"
#include "platform/replaceable.h"

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

#include <optional>

namespace bw {

// Lists the text form of every address of every interface, loopback and
// link-local included, all families. Runs on a background worker.
class LocalAddressEnumerator
{
public:
    virtual ~LocalAddressEnumerator() = default;
    virtual Expected<QList<QString>, QString> addresses() = 0;
};

// The system's enumeration unless a test installed another.
LocalAddressEnumerator &localAddressEnumerator();
inline Replaceable<LocalAddressEnumerator *> &installedLocalAddressEnumerator()
{
    return processWideSlot<LocalAddressEnumerator *>();
}

// How long one enumeration may take before it counts as failed.
inline constexpr qint64 kLocalAddressTimeoutMs = 10'000;

// The addresses plus "127.0.0.1" and "::1"; none (after telling onFailure
// why) when the enumeration failed or timed out.
using LocalAddressFailure = std::function<void(const QString &error)>;
QCoro::Task<std::optional<QSet<QString>>> collectLocalAddresses(LocalAddressFailure onFailure = {});

} // namespace bw
