/*
 * Runs a child process under a time limit and folds the ways it can end into one exit code and
 * error text, with a time-out or a crash never giving 0. relocationLimits supplies the limits,
 * installed or default.
 */
#include "shell/bounded_process.h"

#include "platform/process_runner.h"

namespace bw {

QCoro::Task<ProcessOutcome> runBoundedProcess(QString executable, QStringList arguments, qint64 limitMs)
{
    ProcessRequest request;
    request.program = std::move(executable);
    request.arguments = std::move(arguments);
    // A limit of 0 would mean none to the runner; every child here has one.
    request.timeoutMs = std::max<qint64>(limitMs, 1);
    const ProcessResult result = co_await processRunner().run(std::move(request));
    ProcessOutcome outcome;
    outcome.stdoutText = QString::fromUtf8(result.standardOutput);
    if (result.timedOut) {
        outcome.exitCode = -1;
        // The division drops fractions, so 1500 ms reads as "1s". Whatever the child wrote to its
        // error output is replaced by this text.
        outcome.stderrText = QStringLiteral("timed out after %1s").arg(limitMs / 1000);
        co_return outcome;
    }
    outcome.exitCode = result.exitCode;
    outcome.stderrText = QString::fromUtf8(result.standardError);
    if (result.failedToStart && outcome.stderrText.isEmpty())
        outcome.stderrText = result.errorText.isEmpty() ? QStringLiteral("failed to start") : result.errorText;
    // A crash must never read as success.
    if (result.crashed && outcome.exitCode == 0)
        outcome.exitCode = -1;
    co_return outcome;
}

const RelocationLimits &relocationLimits()
{
    static const RelocationLimits defaults;
    // The returned reference may point at the installed object, which therefore has to outlive its
    // use.
    const RelocationLimits *installed = installedRelocationLimits().current();
    return installed != nullptr ? *installed : defaults;
}

} // namespace bw
