#pragma once

// What the diagnosis and the API's "X-Device-Info" header say about this
// machine: its model, "macOS <release>" and its host name, read once.

#include "api/api_client_init.h"
#include "platform/replaceable.h"

#include <QMap>
#include <QString>

namespace bw {

inline const QString kDeviceModelKey = QStringLiteral("client_device_model");

// The platform's answers; a test installs its own.
class DevicePlatform
{
public:
    virtual ~DevicePlatform() = default;
    // QSysInfo's product version, the host name, and the model as set (the
    // preference client_device_model, "Mac" when unset).
    virtual QString osRelease() const;
    virtual QString hostName() const;
    virtual QString model() const;
};
inline Replaceable<DevicePlatform *> &installedDevicePlatform() { return processWideSlot<DevicePlatform *>(); }

// "model", "os_version", "hostname"; the platform is asked on the first call
// only.
class DeviceFacts final : public DeviceFactsSource
{
public:
    Expected<QMap<QString, QString>, QString> collectDeviceInfo() override;
    // Forgets what was read (tests).
    void forget() { m_facts.reset(); }

private:
    std::optional<QMap<QString, QString>> m_facts;
};

DeviceFacts &deviceFacts();
// The diagnosis's read of the facts; empty when the platform failed.
QMap<QString, QString> collectDeviceInfo();

} // namespace bw
