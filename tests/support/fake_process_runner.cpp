/*
 * Plays scripted child processes without starting any. Both run() and startDetached() log the call
 * and then ask replyFor() for a script, so they draw on the same queues. run() turns the reply
 * into a result, waiting on bw::clock() for delays and time-outs; under a fake clock the test must
 * advance time for those to finish. Calls that hang without a limit park their coroutine handle in
 * m_hung until the destructor resumes them.
 */
#include "support/fake_process_runner.h"

#include "platform/clock.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace bw::test {

namespace {

// Keeps argument boundaries in the key: {"a b"} and {"a", "b"} would look the same if joined by
// spaces.
QString exactKey(const QString &program, const QStringList &arguments)
{
    // A separator that cannot occur in an argument passed through exec.
    return program + QChar(0) + arguments.join(QChar(0));
}

// Stands for a child that never ends: the frame waits until the runner goes.
struct Forever
{
    explicit Forever(std::vector<std::coroutine_handle<>> &h) : hung(h) {}
    std::vector<std::coroutine_handle<>> &hung;
    bool await_ready() const noexcept { return false; }
    // The handle goes into the runner's own list, which is how the destructor finds it.
    void await_suspend(std::coroutine_handle<> waiter) const { hung.push_back(waiter); }
    void await_resume() const noexcept {}
};

} // namespace

FakeProcessReply FakeProcessReply::ok(QByteArray standardOutput)
{
    FakeProcessReply reply;
    reply.standardOutput = std::move(standardOutput);
    return reply;
}

FakeProcessReply FakeProcessReply::fail(int exitCode, QByteArray standardError)
{
    FakeProcessReply reply;
    reply.exitCode = exitCode;
    reply.standardError = std::move(standardError);
    return reply;
}

FakeProcessReply FakeProcessReply::hangs()
{
    FakeProcessReply reply;
    reply.hang = true;
    return reply;
}

FakeProcessReply FakeProcessReply::notFound()
{
    FakeProcessReply reply;
    reply.failToStart = true;
    return reply;
}

// The list is swapped out first, so the loop does not depend on the member while resumed
// coroutines run. Code awaiting such a call may carry on inside this destructor.
FakeProcessRunner::~FakeProcessRunner()
{
    // Lets calls that hang without a limit end, so their frames are freed.
    for (std::coroutine_handle<> waiter : std::exchange(m_hung, {}))
        waiter.resume();
}

void FakeProcessRunner::on(const QString &program, const QStringList &arguments, FakeProcessReply reply)
{
    // Scripting the same command again queues another reply instead of replacing the first.
    m_exact[exactKey(program, arguments)].append(std::move(reply));
}

void FakeProcessRunner::onProgram(const QString &program, FakeProcessReply reply)
{
    m_byProgram[program].append(std::move(reply));
}

void FakeProcessRunner::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

// The last reply is copied and left in place. After fail then ok are queued, calls get fail, ok,
// ok and so on.
std::optional<FakeProcessReply> FakeProcessRunner::take(QList<FakeProcessReply> &queue)
{
    if (queue.isEmpty())
        return std::nullopt;
    if (queue.size() == 1)
        return queue.first();
    return queue.takeFirst();
}

// Only the source that answers is used up: an exact match leaves the program-wide queue untouched.
std::optional<FakeProcessReply> FakeProcessRunner::replyFor(const ProcessRequest &request)
{
    if (auto it = m_exact.find(exactKey(request.program, request.arguments)); it != m_exact.end())
        if (auto reply = take(*it))
            return reply;
    if (auto it = m_byProgram.find(request.program); it != m_byProgram.end())
        if (auto reply = take(*it))
            return reply;
    if (m_handler)
        return m_handler(request);
    return std::nullopt;
}

// The request is taken by value so that it lives in the coroutine frame across the waits below.
QCoro::Task<ProcessResult> FakeProcessRunner::run(ProcessRequest request)
{
    // Logged before a reply is looked up, so calls that fail to start are recorded as well.
    m_calls.append({request.program, request.arguments, request.timeoutMs, request.standardInput,
                    request.environment, request.workingDirectory, false});
    const std::optional<FakeProcessReply> scripted = replyFor(request);
    ProcessResult result;
    if (!scripted || scripted->failToStart) {
        result.failedToStart = true;
        result.exitCode = -2;
        result.errorText = QStringLiteral("execvp: No such file or directory");
        co_return result;
    }
    const FakeProcessReply reply = *scripted;
    const bool limited = request.timeoutMs > 0;
    // With a limit of 1000, a delay of 999 finishes normally and a delay of 1000 times out. A
    // limit of 0 or less means none.
    const bool timesOut = limited && (reply.hang || reply.delayMs >= request.timeoutMs);
    if (timesOut) {
        co_await bw::clock().sleep(request.timeoutMs);
        // Scripted output is not passed on when the call times out.
        result.timedOut = true;
        result.exitCode = -1;
        result.errorText = QStringLiteral("timed out after %1 ms").arg(request.timeoutMs);
        co_return result;
    }
    if (reply.hang) {
        co_await Forever(m_hung);
        // The runner is gone now; only locals may be touched from here on.
        result.timedOut = true;
        result.exitCode = -1;
        result.errorText = QStringLiteral("the process runner went away");
        co_return result;
    }
    // Without a delay there is no suspension, so the call completes without the clock moving.
    if (reply.delayMs > 0)
        co_await bw::clock().sleep(reply.delayMs);
    result.standardOutput = reply.standardOutput;
    result.standardError = reply.standardError;
    // A crash keeps the scripted output but overrides the scripted exit code with -1.
    if (reply.crash) {
        result.crashed = true;
        result.exitCode = -1;
        result.errorText = QStringLiteral("Process crashed");
    } else {
        result.exitCode = reply.exitCode;
    }
    co_return result;
}

std::optional<qint64> FakeProcessRunner::startDetached(const QString &program, const QStringList &arguments,
                                                       const QString &workingDirectory)
{
    m_calls.append({program, arguments, 0, {}, {}, workingDirectory, true});
    // Built so that the handler sees a detached start in the same form as a run.
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.timeoutMs = 0;
    const std::optional<FakeProcessReply> reply = replyFor(request);
    // Only failToStart counts here; hang, delay, crash and exit code have no effect. Unlike in
    // run(), a call without a matching reply succeeds.
    if (reply && reply->failToStart)
        return std::nullopt;
    // Pids count up from 40000, and a failed start does not use one up.
    return m_nextPid++;
}

QList<QStringList> FakeProcessRunner::callsTo(const QString &program) const
{
    QList<QStringList> out;
    // Detached starts are included along with ordinary runs.
    for (const FakeProcessCall &call : m_calls)
        if (call.program == program)
            out.append(call.arguments);
    return out;
}

} // namespace bw::test
