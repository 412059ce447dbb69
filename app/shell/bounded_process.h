#pragma once

// Child processes of the install-location work, each within its own limit.

#include "platform/replaceable.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

struct ProcessOutcome
{
    // -1 after a time-out; the runner's own code (-2) when it could not start.
    int exitCode = -1;
    QString stdoutText;
    QString stderrText;
};

// Starts the program through the process runner and waits at most limitMs. A
// child still running then is killed; the outcome carries exit code -1, what
// it printed so far and the stderr text "timed out after <N>s". Never throws.
QCoro::Task<ProcessOutcome> runBoundedProcess(QString executable, QStringList arguments, qint64 limitMs);

// The limits of the move's children, in one place so tests can lower them.
struct RelocationLimits
{
    qint64 dittoMs = 600'000;
    qint64 codesignMs = 60'000;
    qint64 xattrMs = 30'000;
    qint64 removeMs = 30'000;
    qint64 defaultsMs = 10'000;
    qint64 mkdirMs = 10'000;
};
inline Replaceable<RelocationLimits *> &installedRelocationLimits()
{
    return processWideSlot<RelocationLimits *>();
}
const RelocationLimits &relocationLimits();

} // namespace bw
