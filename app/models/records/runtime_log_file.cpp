/*
 * Queues log lines in memory and writes them in batches to a private file, rolling it to a second
 * name once it grows past a threshold. Appending a record or checkpoint queues one line and arms a
 * single delayed flush; the flush opens the file if needed, writes the whole queue and then checks
 * the size. A periodic timer runs the same flush. The state has no locks, so calls and timers must
 * stay on one loop. closeLogSink writes what is left and stops further logging, while purge
 * discards the queue and deletes both files.
 */
#include "models/records/runtime_log_file.h"

#include "platform/clock.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

QString labelOf(LogLevel level)
{
    const auto label = logLevelLabel(level);
    return QString::fromLatin1(label.data(), qsizetype(label.size()));
}

// Opens path for appending, creating it 0600; an existing file is narrowed to
// 0600 as well, since the log may hold anything the app printed.
std::unique_ptr<QFile> openPrivateAppend(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // Examines the opened descriptor rather than the path, so the file checked is the one written
    // to: it must be a regular file owned by the effective user.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return nullptr;
    }
    if ((st.st_mode & 0777) != 0600)
        (void)::fchmod(fd, 0600);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// Takes the file by value, so moving m_sink in leaves the member null, which is what flushing and
// opening test for.
void closeQuietly(std::unique_ptr<QFile> file)
{
    if (!file)
        return;
    file->flush();
    file->close();
}

} // namespace

QString localIsoTimeText()
{
    const qint64 us = clock().nowUs();
    // Rounds down, also before the epoch, so micros stays within 0 to 999: -1 us gives (-1 - 999)
    // / 1000 = -1 ms and 999 micros.
    const qint64 ms = us >= 0 ? us / 1000 : (us - 999) / 1000;
    const int micros = int(us - ms * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QString localDateTimeText()
{
    return clock().localNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString formatLogLine(const Log &record)
{
    QString payload = record.payload;
    // Keeps one record on one line; a "\r\n" pair leaves two spaces.
    payload.replace(QLatin1Char('\r'), QLatin1Char(' '));
    payload.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString time = record.dateTime.isEmpty() ? localIsoTimeText() : record.dateTime;
    return QLatin1Char('[') + time + QStringLiteral("] [") + labelOf(record.logLevel) + QStringLiteral("] ") + payload;
}

RuntimeLogFile::RuntimeLogFile() = default;

RuntimeLogFile::~RuntimeLogFile()
{
    // The timers go first because their callbacks use this object. Lines still queued are not
    // written here; they need a flush beforehand.
    m_flushTimer.reset();
    m_rollCheckTimer.reset();
    closeQuietly(std::move(m_sink));
}

void RuntimeLogFile::appendRuntimeLog(const Log &record)
{
    if (m_closed || record.logLevel == LogLevel::debug || record.logLevel == LogLevel::silent)
        return;
    enqueueRuntimeLogLine(formatLogLine(record));
}

void RuntimeLogFile::enqueueRuntimeLogLine(const QString &line)
{
    m_pendingLines.push_back(line);
    // Over the limit the oldest lines are dropped first.
    while (qsizetype(m_pendingLines.size()) > kMaxPendingLines)
        m_pendingLines.pop_front();
    scheduleRuntimeLogFlush();
}

void RuntimeLogFile::logCheckpoint(const QString &name, const CheckpointFields &fields)
{
    if (m_closed)
        return;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString line = QLatin1Char('[') + localIsoTimeText() + QStringLiteral("] CHECKPOINT/") + name;
    // An absent value leaves its key out, while an empty one prints as "key=". Runs of whitespace
    // shrink to one space, so a value cannot break the line.
    for (const auto &[key, value] : fields) {
        if (!value)
            continue;
        QString text = *value;
        text.replace(whitespace, QStringLiteral(" "));
        line += QLatin1Char(' ') + key + QLatin1Char('=') + text;
    }
    enqueueRuntimeLogLine(line);
}

void RuntimeLogFile::scheduleRuntimeLogFlush()
{
    // A timer already waiting takes new lines along, so a burst shares one write and later lines
    // do not postpone it.
    if (m_flushTimer)
        return;
    m_flushTimer = clock().singleShot(kFlushDelayMs, [this] {
        // Cleared first, so lines queued by or after this flush arm a new timer.
        auto firing = std::move(m_flushTimer);
        flushRuntimeLog();
    });
}

void RuntimeLogFile::flushRuntimeLog()
{
    // Everything is synchronous on one loop; this only guards against a flush
    // started from inside a flush.
    if (m_flushInProgress)
        return;
    m_flushInProgress = true;
    openRuntimeLog();
    if (!m_pendingLines.empty() && m_sink) {
        QByteArray batch;
        for (const QString &line : m_pendingLines) {
            batch += line.toUtf8();
            batch += '\n';
        }
        m_pendingLines.clear();
        // A failed write loses this batch; it has already left the queue.
        if (m_sink->write(batch) == batch.size())
            m_sink->flush();
        rollRuntimeLog();
    } else if (m_pendingLines.empty()) {
        rollRuntimeLog();
    }
    // Queued lines without a file wait for a later flush, still bounded.
    m_flushInProgress = false;
}

void RuntimeLogFile::openRuntimeLog()
{
    if (m_opened && m_sink)
        return;
    if (m_opened) {
        // The reopen after a roll failed: keep trying, so the rest of the run
        // still reaches the disk instead of piling up in memory.
        m_sink = openPrivateAppend(*m_logPath);
        return;
    }
    const QString dir = QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs"));
    if (!ensurePrivateDir(dir)) {
        m_sink.reset();
        return;
    }
    m_logPath = QDir(dir).filePath(QStringLiteral("runtime.log"));
    m_rolledPath = QDir(dir).filePath(QStringLiteral("runtime.log.1"));
    // Armed before the open below, so a failed first open is retried on each tick even if no new
    // line arrives.
    if (!m_rollCheckTimer && !m_closed)
        m_rollCheckTimer = clock().periodic(kRollCheckIntervalMs, [this] { flushRuntimeLog(); });
    m_sink = openPrivateAppend(*m_logPath);
    if (!m_sink)
        return;
    if (!m_bannerWritten) {
        m_bannerWritten = true;
        writeBanner(QStringLiteral("session start"));
    }
    m_opened = true;
}

void RuntimeLogFile::writeBanner(const QString &what)
{
    const QString banner =
        QStringLiteral("\n========== ") + localIsoTimeText() + QLatin1Char(' ') + what + QStringLiteral(" ==========\n");
    const QByteArray bytes = banner.toUtf8();
    if (m_sink->write(bytes) == bytes.size())
        m_sink->flush();
}

void RuntimeLogFile::rollRuntimeLog()
{
    if (!m_logPath || !m_rolledPath)
        return;
    const QFileInfo info(*m_logPath);
    if (!info.exists() || info.size() <= kRollThresholdBytes)
        return;
    // Closed before the rename, since the open descriptor would follow the file to its new name.
    closeQuietly(std::move(m_sink));
    // QFile::rename does not overwrite, so the earlier rolled file has to go first; one older file
    // is kept.
    if (QFileInfo::exists(*m_rolledPath))
        QFile::remove(*m_rolledPath);
    QFile::rename(*m_logPath, *m_rolledPath);
    m_sink = openPrivateAppend(*m_logPath);
    if (!m_sink)
        return;
    writeBanner(QStringLiteral("session rolled (>1MB)"));
    m_bannerWritten = true;
}

void RuntimeLogFile::flushRuntimeLogNow()
{
    if (m_closed)
        return;
    flushRuntimeLog();
    if (m_sink)
        m_sink->flush();
}

void RuntimeLogFile::closeLogSink()
{
    if (m_closed)
        return;
    // Set before the last flush, so that openRuntimeLog arms no new periodic timer and later
    // records and checkpoints are turned away.
    m_closed = true;
    m_flushTimer.reset();
    m_rollCheckTimer.reset();
    flushRuntimeLog();
    closeQuietly(std::move(m_sink));
}

void RuntimeLogFile::purge()
{
    // All on one loop: a purge reached from inside a purge has nothing to wait for.
    if (m_purging)
        return;
    m_purging = true;
    m_flushTimer.reset();
    m_rollCheckTimer.reset();
    m_pendingLines.clear();
    closeQuietly(std::move(m_sink));
    const QString dir = QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs"));
    // Falls back to the default paths when no flush has set them yet, so files left by an earlier
    // run are deleted too.
    for (const QString &path : {m_logPath.value_or(QDir(dir).filePath(QStringLiteral("runtime.log"))),
                                m_rolledPath.value_or(QDir(dir).filePath(QStringLiteral("runtime.log.1")))})
        if (QFile::exists(path))
            QFile::remove(path);
    // Sends the next flush through the full setup again, which rearms the periodic timer unless
    // the log is closed.
    m_opened = false;
    m_purging = false;
}

QByteArray RuntimeLogFile::readRuntimeLogBytes()
{
    flushRuntimeLog();
    if (!m_logPath || !m_rolledPath)
        return {};
    QByteArray bytes;
    // The rolled file comes first, so the bytes run from older to newer. A missing file is
    // skipped, but one that exists and does not open makes the whole answer empty.
    for (const QString &path : {*m_rolledPath, *m_logPath}) {
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            return {};
        bytes += file.readAll();
    }
    return bytes;
}

QStringList RuntimeLogFile::pendingLines() const
{
    return QStringList(m_pendingLines.begin(), m_pendingLines.end());
}

namespace {

std::unique_ptr<RuntimeLogFile> &instanceSlot()
{
    static std::unique_ptr<RuntimeLogFile> instance;
    return instance;
}

} // namespace

RuntimeLogFile &runtimeLogFile()
{
    auto &slot = instanceSlot();
    if (!slot)
        slot = std::make_unique<RuntimeLogFile>();
    return *slot;
}

void resetRuntimeLogFileForTesting()
{
    // Destroys the former object, so references taken earlier from runtimeLogFile must not be used
    // afterwards.
    instanceSlot() = std::make_unique<RuntimeLogFile>();
}

} // namespace bw
