#include "diagnostics/device_facts.h"

#include "models/records/app_exception.h"
#include "platform/preferences.h"

#include <QSysInfo>

namespace bw {

QString DevicePlatform::osRelease() const { return QSysInfo::productVersion(); }

QString DevicePlatform::hostName() const { return QSysInfo::machineHostName(); }

QString DevicePlatform::model() const
{
    const std::optional<QString> set = preferences().getString(kDeviceModelKey);
    return set && !set->trimmed().isEmpty() ? set->trimmed() : QStringLiteral("Mac");
}

Expected<QMap<QString, QString>, QString> DeviceFacts::collectDeviceInfo()
{
    if (m_facts)
        return *m_facts;
    try {
        static DevicePlatform system;
        const DevicePlatform &platform = installedDevicePlatform().currentOr(system);
        QMap<QString, QString> facts;
        facts.insert(QStringLiteral("model"), platform.model());
        facts.insert(QStringLiteral("os_version"), QStringLiteral("macOS ") + platform.osRelease());
        facts.insert(QStringLiteral("hostname"), platform.hostName());
        m_facts = facts;
        return facts;
    } catch (...) {
        return unexpected(exceptionText(std::current_exception()));
    }
}

DeviceFacts &deviceFacts()
{
    static DeviceFacts facts;
    return facts;
}

QMap<QString, QString> collectDeviceInfo()
{
    const Expected<QMap<QString, QString>, QString> facts = deviceFacts().collectDeviceInfo();
    return facts ? *facts : QMap<QString, QString>();
}

} // namespace bw
