#include "platform/process_runner.h"

#include "platform/clock.h"
#include "platform/system_process_runner.h"
#include "platform/tool_locator.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <coroutine>
#include <csignal>
#include <memory>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

namespace bw {

namespace {

// After KILL a child is normally reaped at once; this only bounds the wait
// for one that is stuck in the kernel.
constexpr qint64 kReapLimitMs = 2000;

struct RunState
{
    QProcess *process = nullptr;
    bool finished = false;
    bool failedToStart = false;
    bool timedOut = false;
    bool abandoned = false;
    bool crashed = false;
    int exitCode = -1;
    QString errorText;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> termTimer;
    std::unique_ptr<Timer> killTimer;
    std::unique_ptr<Timer> reapTimer;

    bool done() const { return finished || failedToStart || abandoned; }
};

void wake(RunState &state)
{
    if (state.done())
        if (auto waiter = std::exchange(state.waiter, {}))
            waiter.resume();
}

struct RunAwaiter
{
    explicit RunAwaiter(RunState &s) : state(s) {}
    RunState &state;
    bool await_ready() const noexcept { return state.done(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state.waiter = waiter; }
    void await_resume() const noexcept {}
};

void signalChild(QProcess &process, int signal)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const auto pid = static_cast<pid_t>(process.processId());
    if (pid <= 0)
        return;
    // The child is not reaped yet (QProcess still runs it), so its pid and
    // group id cannot belong to anyone else.
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

void onTimeLimit(RunState &state)
{
    state.timedOut = true;
    signalChild(*state.process, SIGTERM);
    state.killTimer = bw::clock().singleShot(kProcessKillGraceMs, [s = &state] {
        signalChild(*s->process, SIGKILL);
        s->reapTimer = bw::clock().singleShot(kReapLimitMs, [s] {
            s->abandoned = true;
            wake(*s);
        });
    });
}

} // namespace

QCoro::Task<ProcessResult> SystemProcessRunner::run(ProcessRequest request)
{
    auto state = std::make_shared<RunState>();
    auto *process = new QProcess;
    state->process = process;
    // Tools are named as on macOS; the locator says which program that is here.
    process->setProgram(resolveToolProgram(request.program));
    process->setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    if (!request.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
    }
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    QObject::connect(process, &QProcess::finished, process, [state](int exitCode, QProcess::ExitStatus status) {
        state->finished = true;
        state->exitCode = exitCode;
        state->crashed = status == QProcess::CrashExit;
        wake(*state);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [state](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || state->finished)
            return;
        state->failedToStart = true;
        state->errorText = state->process->errorString();
        wake(*state);
    });

    process->start(QIODevice::ReadWrite);
    if (!state->failedToStart) {
        // Written once the pipe is open; an empty input still closes it, so a
        // child that reads standard input sees its end instead of waiting.
        if (!request.standardInput.isEmpty())
            process->write(request.standardInput);
        process->closeWriteChannel();
        if (request.onStarted && !state->done())
            request.onStarted(process->processId());
        if (request.timeoutMs > 0)
            state->termTimer = bw::clock().singleShot(request.timeoutMs, [s = state.get()] { onTimeLimit(*s); });
        co_await RunAwaiter(*state);
    }

    state->termTimer.reset();
    state->killTimer.reset();
    state->reapTimer.reset();

    ProcessResult result;
    if (state->failedToStart) {
        result.failedToStart = true;
        result.exitCode = -2;
        result.errorText = state->errorText;
    } else {
        result.standardOutput = process->readAllStandardOutput();
        result.standardError = process->readAllStandardError();
        if (state->timedOut) {
            result.timedOut = true;
            result.exitCode = -1;
            result.errorText = QStringLiteral("timed out after %1 ms").arg(request.timeoutMs);
        } else if (state->crashed) {
            result.crashed = true;
            result.exitCode = -1;
            result.errorText = process->errorString();
        } else {
            result.exitCode = state->exitCode;
        }
    }

    // We are often inside one of the process's own signals here, so it is
    // deleted later; one that outlived KILL goes once it is finally reaped.
    QObject::disconnect(process, nullptr, process, nullptr);
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
    else
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    co_return result;
}

std::optional<qint64> SystemProcessRunner::startDetached(const QString &program, const QStringList &arguments,
                                                         const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(resolveToolProgram(program));
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

ProcessRunner &processRunner()
{
    static SystemProcessRunner real;
    return installedProcessRunner().currentOr(real);
}

} // namespace bw
