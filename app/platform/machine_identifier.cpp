/*
 * Finds one identifier for the machine and hands the same outcome to every caller. The system GUID
 * is tried first, and ioreg is run only when that is blank. The first resolve() does the lookup
 * and settles a shared one-shot, on which callers arriving meanwhile or later wait.
 */
#include "platform/machine_identifier.h"

#include "platform/process_runner.h"
#include "platform/with_timeout.h"

#include <QFile>
#include <QRegularExpression>

namespace bw {

namespace {

class SystemDeviceInformation final : public DeviceInformation
{
public:
    QString systemGuid() const override
    {
        QFile file(QStringLiteral("/etc/machine-id"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Trimming drops the file's trailing newline, which would otherwise become part of the
        // identifier.
        return QString::fromUtf8(file.read(256)).trimmed();
    }
};

} // namespace

DeviceInformation &deviceInformation()
{
    static SystemDeviceInformation information;
    return installedDeviceInformation().currentOr(information);
}

QString ioregPlatformUuid(const QByteArray &output)
{
    // Captures what stands between the quotes: "IOPlatformUUID" = "AB-12" gives AB-12. An empty
    // value looks the same to the caller as a missing property.
    static const QRegularExpression property(QStringLiteral("\"IOPlatformUUID\"\\s*=\\s*\"([^\"]*)\""));
    const QRegularExpressionMatch match = property.match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QCoro::Task<std::optional<QString>> MachineIdentifier::lookUp()
{
    const QString guid = deviceInformation().systemGuid().trimmed();
    if (!guid.isEmpty())
        co_return guid;
    ProcessRequest request;
    request.program = QString::fromLatin1(kIoregProgram);
    request.arguments = {QStringLiteral("-rd1"), QStringLiteral("-c"), QStringLiteral("IOPlatformExpertDevice")};
    request.timeoutMs = kIoregLimitMs;
    const std::optional<ProcessResult> result = co_await withTimeout(processRunner().run(request), kIoregLimitMs);
    if (!result || result->timedOut || result->failedToStart)
        co_return std::nullopt;
    const QString uuid = ioregPlatformUuid(result->standardOutput);
    if (uuid.isEmpty())
        co_return std::nullopt;
    co_return uuid;
}

QCoro::Task<std::optional<QString>> MachineIdentifier::resolve()
{
    if (!m_started) {
        // Set before the first suspension, so a second caller during the lookup skips to the wait
        // below and starts no second one.
        m_started = true;
        // A copy shares the settled state and keeps it alive in this frame while the lookup is
        // suspended.
        OneShot<std::optional<QString>> outcome = m_outcome;
        outcome.complete(co_await lookUp());
    }
    OneShot<std::optional<QString>> outcome = m_outcome;
    co_return co_await outcome;
}

MachineIdentifier &machineIdentifier()
{
    static MachineIdentifier identifier;
    return installedMachineIdentifier().currentOr(identifier);
}

} // namespace bw
