#include "running_copies.h"

#include "app_entry.h"
#include "process_facts.h"
#include "reopen_listener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <sys/stat.h>

namespace bw::host {

namespace {

constexpr auto kRecordPrefix = "running-";
constexpr auto kRecordSuffix = ".json";
// A record is a few hundred bytes; a big file there is not one of ours.
constexpr qint64 kMaxRecordBytes = 64 * 1024;

std::optional<RunningCopy> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    RunningCopy copy;
    copy.pid = o.value(QLatin1String("pid")).toInteger();
    bool ok = false;
    copy.startTime = o.value(QLatin1String("startTime")).toString().toULongLong(&ok);
    copy.bundlePath = o.value(QLatin1String("bundlePath")).toString();
    if (const QJsonValue id = o.value(QLatin1String("identifier")); id.isString())
        copy.identifier = id.toString();
    if (copy.pid <= 0 || !ok || copy.bundlePath.isEmpty())
        return std::nullopt;
    return copy;
}

} // namespace

std::optional<quint64> processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks and parentheses itself;
    // the fields after the last ")" are plain numbers.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // Field 22 of the whole line is the start time; after the name, index 19.
    constexpr qsizetype kStartTimeIndex = 19;
    if (fields.size() <= kStartTimeIndex)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(kStartTimeIndex).toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

RunningCopyRegistry::RunningCopyRegistry(QString folder) : m_folder(std::move(folder)) {}

QString RunningCopyRegistry::recordPath(qint64 pid) const
{
    return QDir(m_folder).filePath(QStringLiteral("%1%2%3").arg(QLatin1String(kRecordPrefix)).arg(pid).arg(
        QLatin1String(kRecordSuffix)));
}

bool RunningCopyRegistry::recordSelf(const QString &bundlePath, const std::optional<QString> &identifier) const
{
    if (m_folder.isEmpty())
        return false;
    const qint64 pid = QCoreApplication::applicationPid();
    const auto start = processStartTime(pid);
    if (!start)
        return false;
    QJsonObject o{{QStringLiteral("pid"), pid},
                  {QStringLiteral("startTime"), QString::number(*start)},
                  {QStringLiteral("bundlePath"), bundlePath},
                  {QStringLiteral("identifier"), identifier ? QJsonValue(*identifier) : QJsonValue()}};
    QSaveFile file(recordPath(pid));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return file.commit();
}

void RunningCopyRegistry::removeSelf() const
{
    if (!m_folder.isEmpty())
        QFile::remove(recordPath(QCoreApplication::applicationPid()));
}

QList<RunningCopy> RunningCopyRegistry::others() const
{
    QList<RunningCopy> copies;
    if (m_folder.isEmpty())
        return copies;
    const qint64 self = QCoreApplication::applicationPid();
    const QDir dir(m_folder);
    const QStringList names =
        dir.entryList({QStringLiteral("%1*%2").arg(QLatin1String(kRecordPrefix), QLatin1String(kRecordSuffix))},
                      QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const auto copy = readRecord(path);
        if (!copy || recordPath(copy->pid) != path) {
            QFile::remove(path);
            continue;
        }
        if (copy->pid == self)
            continue;
        if (processStartTime(copy->pid) != copy->startTime) {
            QFile::remove(path);
            continue;
        }
        copies.append(*copy);
    }
    std::sort(copies.begin(), copies.end(), [](const RunningCopy &a, const RunningCopy &b) {
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.pid < b.pid;
    });
    return copies;
}

namespace {

std::optional<SocketFile> socketFileOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return std::nullopt;
    return SocketFile{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// The pid of "instance-<pid>.sock"; none for any other name.
std::optional<qint64> instanceSocketPid(const QString &name)
{
    static const QString prefix = QStringLiteral("instance-");
    static const QString suffix = QStringLiteral(".sock");
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toLongLong(&ok);
    if (!ok || pid <= 0 || host_names::instanceSocketName(pid) != name)
        return std::nullopt;
    return pid;
}

} // namespace

void sweepStaleRuntimeFiles(const QString &folder, const std::optional<QList<SocketFile>> &boundFiles)
{
    // Only a folder of ours, as the reopen listener makes it, is cleared.
    if (folder.isEmpty() || !ensurePrivateFolder(folder).isEmpty())
        return;
    // Records of dead processes go on the way.
    (void)RunningCopyRegistry(folder).others();

    const qint64 self = QCoreApplication::applicationPid();
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        const std::optional<SocketFile> file = socketFileOf(path);
        if (!file)
            continue;
        const std::optional<qint64> pid = instanceSocketPid(name);
        if (pid && *pid == self)
            continue;
        const bool unbound = boundFiles && !boundFiles->contains(*file);
        if ((pid && !processStartTime(*pid)) || unbound)
            QFile::remove(path);
    }
}

void sweepStaleRuntimeFiles(const QString &folder)
{
    sweepStaleRuntimeFiles(folder, boundUnixSocketFiles());
}

} // namespace bw::host
