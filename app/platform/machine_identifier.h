#pragma once

// The machine's own identifier: the system GUID from the device information,
// else the platform UUID printed by ioreg. It keys what is bound to this
// machine, so it is resolved once per process and the first outcome, also
// "none", stays: a key must not change under a running app.

#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kIoregLimitMs = 3000;
inline constexpr auto kIoregProgram = "/usr/sbin/ioreg";

// Where the system GUID comes from. On Linux it is /etc/machine-id.
class DeviceInformation
{
public:
    virtual ~DeviceInformation() = default;
    // Empty when the system has none.
    virtual QString systemGuid() const = 0;
};

DeviceInformation &deviceInformation();
inline Replaceable<DeviceInformation *> &installedDeviceInformation() { return processWideSlot<DeviceInformation *>(); }

// The value of "IOPlatformUUID" in ioreg's output, trimmed; empty when absent.
QString ioregPlatformUuid(const QByteArray &output);

class MachineIdentifier
{
public:
    // The identifier, or none; later calls give the first outcome.
    QCoro::Task<std::optional<QString>> resolve();

private:
    static QCoro::Task<std::optional<QString>> lookUp();

    bool m_started = false;
    OneShot<std::optional<QString>> m_outcome;
};

MachineIdentifier &machineIdentifier();
inline Replaceable<MachineIdentifier *> &installedMachineIdentifier() { return processWideSlot<MachineIdentifier *>(); }

} // namespace bw
