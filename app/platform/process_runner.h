#pragma once

#include "platform/replaceable.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct ProcessRequest
{
    QString program;
    QStringList arguments;
    // 0 or less: no limit of its own (the caller bounds it).
    qint64 timeoutMs = 5000;
    QByteArray standardInput;
    // Added to (or overriding) the inherited environment.
    QMap<QString, QString> environment;
    QString workingDirectory;
    // Told the child's pid once it runs (it leads its own process group), so
    // an owner can end it before the result is due.
    std::function<void(qint64 pid)> onStarted;
};

struct ProcessResult
{
    // The exit code; -1 on a time-out or a crash, -2 when it could not start.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool timedOut = false;
    bool failedToStart = false;
    bool crashed = false;
    QString errorText;
};

// How long a timed-out child has between TERM and KILL.
inline constexpr qint64 kProcessKillGraceMs = 500;

// Every child process goes through this seam. The limit is counted on
// bw::clock(). On a time-out the child and everything it started get TERM, then
// KILL kProcessKillGraceMs later; the result says timed out (exit -1) and
// carries what was read until then. The environment additions and the working
// directory go to the child as given; arguments are passed without a shell.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;
    // Never throws; every failure is in the result.
    virtual QCoro::Task<ProcessResult> run(ProcessRequest request) = 0;
    // Starts a long-lived child that is never awaited. Returns its pid, or
    // nothing when it could not start.
    virtual std::optional<qint64> startDetached(const QString &program, const QStringList &arguments,
                                                const QString &workingDirectory = {}) = 0;
};

ProcessRunner &processRunner();
// The installed runner (not owned); empty means the real one.
inline Replaceable<ProcessRunner *> &installedProcessRunner() { return processWideSlot<ProcessRunner *>(); }

} // namespace bw
