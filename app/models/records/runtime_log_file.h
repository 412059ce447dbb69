#pragma once

#include "models/records/log.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace bw {

class Timer;

// Fields of a checkpoint line, in the order given; absent values are left out.
using CheckpointFields = QList<std::pair<QString, std::optional<QString>>>;

// The entry line of the runtime log file:
// "[<dateTime>] [INFO] payload" with every CR and LF of the payload a space.
QString formatLogLine(const Log &record);
// Local time, "2026-01-01T08:00:00.123" plus three more digits of
// microseconds when they are not zero.
QString localIsoTimeText();
// Local time, "2026-01-01 08:00:00".
QString localDateTimeText();

// The one writer of "runtime_logs/runtime.log" under the application-support
// directory: the durable record of a run, uploaded with diagnostics.
//
// Lines are queued (at most 5000, the oldest dropped first) and written in one
// batch 200 ms after the first waiting line, so a burst costs one write. After
// each flush, and every 60 s, the file is rolled to "runtime.log.1" once it is
// over 1 MiB; one older generation is kept. A run appends to the file after an
// empty line and a "session start" banner. Nothing on disk is touched before
// the first flush. The directory is 0700 and the file 0600: logs are private.
//
// All work is on the UI loop and synchronous: a batch is one small write, so
// flushes never overlap. Nothing here fails towards its caller.
class RuntimeLogFile final
{
public:
    static constexpr qsizetype kMaxPendingLines = 5000;
    static constexpr qint64 kFlushDelayMs = 200;
    static constexpr qint64 kRollCheckIntervalMs = 60000;
    static constexpr qint64 kRollThresholdBytes = 1048576;

    RuntimeLogFile();
    ~RuntimeLogFile();
    RuntimeLogFile(const RuntimeLogFile &) = delete;
    RuntimeLogFile &operator=(const RuntimeLogFile &) = delete;

    // Queues the entry line of a record; debug and silent entries, and
    // everything after close, are dropped.
    void appendRuntimeLog(const Log &record);
    // Queues a finished line (callers check for close).
    void enqueueRuntimeLogLine(const QString &line);
    // Queues "[<time>] CHECKPOINT/<name> key=value ...", whatever the level.
    void logCheckpoint(const QString &name, const CheckpointFields &fields);

    // Opens the file when needed, writes what is queued, rolls when over 1 MiB.
    void flushRuntimeLog();
    // A flush followed by a flush of the writer to disk; nothing after close.
    void flushRuntimeLogNow();
    // For exit: writes what is queued, stops the timers and closes the file;
    // later lines are dropped. Only the first call does anything.
    void closeLogSink();
    // Flushes, then "runtime.log.1" followed by "runtime.log"; empty before the
    // first opening in this run or on any failure.
    QByteArray readRuntimeLogBytes();
    // Sign-out takes the account's lines with it: drops what is queued, stops
    // the timers, closes the file and deletes both generations. Later lines
    // start a new file. Every step's failure is ignored.
    void purge();

    QStringList pendingLines() const;
    bool isClosed() const { return m_closed; }
    QString logPath() const { return m_logPath.value_or(QString()); }
    QString rolledPath() const { return m_rolledPath.value_or(QString()); }

private:
    void scheduleRuntimeLogFlush();
    void openRuntimeLog();
    void rollRuntimeLog();
    bool openSink();
    void writeBanner(const QString &what);

    std::deque<QString> m_pendingLines;
    std::unique_ptr<QFile> m_sink;
    std::optional<QString> m_logPath;
    std::optional<QString> m_rolledPath;
    std::unique_ptr<Timer> m_flushTimer;
    std::unique_ptr<Timer> m_rollCheckTimer;
    bool m_opened = false;
    bool m_closed = false;
    bool m_bannerWritten = false;
    bool m_flushInProgress = false;
    bool m_purging = false;
};

// The process-wide instance, created on first use.
RuntimeLogFile &runtimeLogFile();
// Replaces the process-wide instance with a fresh one (tests).
void resetRuntimeLogFileForTesting();

} // namespace bw
