#pragma once

#include "platform/process_runner.h"

#include <QHash>
#include <QList>

#include <coroutine>
#include <functional>
#include <optional>
#include <vector>

namespace bw::test {

// What a scripted child does.
struct FakeProcessReply
{
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    // Finishes this long after the call, on bw::clock(). A delay at or past
    // the request's limit ends as a time-out at the limit.
    qint64 delayMs = 0;
    // Never finishes: times out at the request's limit, or with no limit of
    // its own waits until the caller gives up (and ends, timed out, when the
    // runner is destroyed).
    bool hang = false;
    bool failToStart = false;
    bool crash = false;

    static FakeProcessReply ok(QByteArray standardOutput = {});
    static FakeProcessReply fail(int exitCode, QByteArray standardError = {});
    static FakeProcessReply hangs();
    static FakeProcessReply notFound();
};

struct FakeProcessCall
{
    QString program;
    QStringList arguments;
    qint64 timeoutMs = 0;
    QByteArray standardInput;
    QMap<QString, QString> environment;
    QString workingDirectory;
    bool detached = false;
};

// Answers child processes from a script instead of starting them, and records
// every call. A reply is chosen by the exact program and arguments first, then
// by the program alone, then by the handler; replies queued for one key are
// used in turn and the last one stays. A call nothing matches fails to start,
// as a missing tool would. Detached starts succeed with a made-up pid unless
// the matching reply says failToStart.
class FakeProcessRunner final : public ProcessRunner
{
public:
    using Handler = std::function<std::optional<FakeProcessReply>(const ProcessRequest &)>;

    FakeProcessRunner() = default;
    ~FakeProcessRunner() override;
    FakeProcessRunner(const FakeProcessRunner &) = delete;
    FakeProcessRunner &operator=(const FakeProcessRunner &) = delete;

    void on(const QString &program, const QStringList &arguments, FakeProcessReply reply);
    void onProgram(const QString &program, FakeProcessReply reply);
    // Consulted when no scripted reply matches; nothing means "not found".
    void setHandler(Handler handler);

    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
    std::optional<qint64> startDetached(const QString &program, const QStringList &arguments,
                                        const QString &workingDirectory = {}) override;

    const QList<FakeProcessCall> &calls() const { return m_calls; }
    // The argument lists of every call to program, in order.
    QList<QStringList> callsTo(const QString &program) const;
    void clearCalls() { m_calls.clear(); }

private:
    std::optional<FakeProcessReply> replyFor(const ProcessRequest &request);
    static std::optional<FakeProcessReply> take(QList<FakeProcessReply> &queue);

    QHash<QString, QList<FakeProcessReply>> m_exact;
    QHash<QString, QList<FakeProcessReply>> m_byProgram;
    Handler m_handler;
    QList<FakeProcessCall> m_calls;
    qint64 m_nextPid = 40000;
    std::vector<std::coroutine_handle<>> m_hung;
};

// Installs a FakeProcessRunner as bw::processRunner() for a scope.
class ScopedFakeProcessRunner final
{
public:
    ScopedFakeProcessRunner() = default;
    ScopedFakeProcessRunner(const ScopedFakeProcessRunner &) = delete;
    ScopedFakeProcessRunner &operator=(const ScopedFakeProcessRunner &) = delete;

    FakeProcessRunner &operator*() { return m_runner; }
    FakeProcessRunner *operator->() { return &m_runner; }

private:
    FakeProcessRunner m_runner;
    ScopedOverride<ProcessRunner *> m_install{installedProcessRunner(), &m_runner};
};

} // namespace bw::test
