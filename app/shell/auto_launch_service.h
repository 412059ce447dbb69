#pragma once

// Launch at login, shared by the start-up tasks and the app controller: the
// facility lives in the host and is reached over the "launch_at_startup"
// channel. Without a host, or when it does not answer in time, nothing
// changes and the calls say so.

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kAutoLaunchCallTimeoutMs = 3000;

class AutoLaunchService
{
public:
    virtual ~AutoLaunchService() = default;
    // None when the host did not answer.
    virtual QCoro::Task<std::optional<bool>> isEnabled();
    // True when the host took the change.
    virtual QCoro::Task<bool> setEnabled(bool enabled);
    QCoro::Task<bool> enableLaunchAtLogin() { return setEnabled(true); }
    QCoro::Task<bool> disableLaunchAtLogin() { return setEnabled(false); }
};

inline Replaceable<AutoLaunchService *> &installedAutoLaunchService()
{
    return processWideSlot<AutoLaunchService *>();
}
// The process-wide service, made on first use.
AutoLaunchService &autoLaunchService();

} // namespace bw
