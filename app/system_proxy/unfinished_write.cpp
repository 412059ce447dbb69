#include "system_proxy/unfinished_write.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "platform/process_runner.h"
#include "platform/unique_id.h"
#include "system_proxy/proxy_inspector.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace bw {

namespace {

struct HandBackState
{
    std::optional<OneShot<bool>> running;
    bool mayStillLand = false;
    int writes = 0;
};

HandBackState &handBack()
{
    static HandBackState state;
    return state;
}

QString noteKey()
{
    return QString::fromLatin1(kUnfinishedWriteKey);
}

// A poll of the list while tools are being ended: short, so the whole
// hand-back stays within its bound even when ps hangs.
constexpr qint64 kPollListLimitMs = 1000;
constexpr qint64 kPollIntervalMs = 50;

QCoro::Task<std::optional<QList<ListedProcess>>> listProcesses(qint64 limitMs)
{
    ProcessRequest request;
    request.program = QStringLiteral("ps");
    request.arguments = {QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid="), QStringLiteral("-o"),
                         QStringLiteral("command=")};
    request.timeoutMs = limitMs;
    const ProcessResult r = co_await processRunner().run(std::move(request));
    if (r.failedToStart || r.timedOut || r.exitCode != 0)
        co_return std::nullopt;
    co_return parseProcessListing(QString::fromLocal8Bit(r.standardOutput));
}

QList<ListedProcess> toolsIn(const QList<ListedProcess> &listing, const UnfinishedWriteNote &note)
{
    QList<ListedProcess> tools;
    for (const ListedProcess &process : listing)
        if (isToolOfWrite(process.command, note))
            tools.append(process);
    return tools;
}

// The tools lead their own process groups (the process runner starts them
// so), and the list has just shown each pid running that very command.
void signalTool(qint64 pid, int signal)
{
    if (::kill(-pid_t(pid), signal) != 0)
        ::kill(pid_t(pid), signal);
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QString commandsOf(const QList<ListedProcess> &tools)
{
    QStringList commands;
    for (const ListedProcess &tool : tools)
        commands.append(QString::number(tool.pid) + QLatin1Char(' ') + tool.command);
    return commands.join(QStringLiteral("; "));
}

// TERM, KILL after the grace, until none of them is listed any more; the
// tools still running at the limit.
QCoro::Task<QList<ListedProcess>> endTools(QList<ListedProcess> tools)
{
    for (const ListedProcess &tool : tools)
        signalTool(tool.pid, SIGTERM);
    const qint64 start = clock().monotonicMs();
    bool killed = false;
    while (!tools.isEmpty() && clock().monotonicMs() - start < kHandBackEndLimitMs) {
        co_await clock().sleep(kPollIntervalMs);
        tools.removeIf([](const ListedProcess &tool) { return processGone(tool.pid); });
        if (tools.isEmpty())
            break;
        // A tool that has ended may linger as a zombie until its new parent
        // reaps it; the list no longer shows it running its command.
        if (const auto listing = co_await listProcesses(kPollListLimitMs))
            tools.removeIf([&](const ListedProcess &tool) { return !listing->contains(tool); });
        if (!killed && !tools.isEmpty() && clock().monotonicMs() - start >= kProcessKillGraceMs) {
            for (const ListedProcess &tool : tools)
                signalTool(tool.pid, SIGKILL);
            killed = true;
        }
    }
    co_return tools;
}

void forgetNoteOf(const QString &run)
{
    const std::optional<UnfinishedWriteNote> stored = storedUnfinishedWriteNote();
    if (stored && stored->run == run)
        (void)preferences().remove(noteKey());
}

QCoro::Task<void> runHandBack(UnfinishedWriteNote note)
{
    const QString written = QStringLiteral("the last run (pid %1) ended during a system proxy write at port %2 on ")
                                .arg(note.pid)
                                .arg(note.port) +
                            note.services.join(QStringLiteral(", "));
    const std::optional<QList<ListedProcess>> listing = co_await listProcesses(kProxyReadLimitMs);
    if (!listing) {
        appLog(QStringLiteral("[proxy] hand-back: ") + written +
                   QStringLiteral("; the process list cannot be read, so its tools get the %1 ms they had under "
                                  "their run before the services are judged, and kept records stay")
                       .arg(kNetworksetupLimitMs),
               LogLevel::warning);
        co_await clock().sleep(kNetworksetupLimitMs);
        handBack().mayStillLand = true;
    } else if (const QList<ListedProcess> tools = toolsIn(*listing, note); tools.isEmpty()) {
        appLog(QStringLiteral("[proxy] hand-back: ") + written + QStringLiteral("; none of its tools still runs"));
    } else {
        appLog(QStringLiteral("[proxy] hand-back: ") + written +
               QStringLiteral("; ending %1 of its tools still running: ").arg(tools.size()) + commandsOf(tools));
        const QList<ListedProcess> left = co_await endTools(tools);
        if (!left.isEmpty()) {
            appLog(QStringLiteral("[proxy] hand-back: %1 of its tools still running after %2 ms, kept records stay: ")
                           .arg(left.size())
                           .arg(kHandBackEndLimitMs) +
                       commandsOf(left),
                   LogLevel::warning);
            handBack().mayStillLand = true;
        }
    }
    forgetNoteOf(note.run);
}

std::optional<qint64> integerAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

} // namespace

Json unfinishedWriteNoteJson(const UnfinishedWriteNote &note)
{
    Json services = Json::array();
    for (const QString &service : note.services)
        services.push_back(toStd(service));
    return {{"run", toStd(note.run)},
            {"pid", note.pid},
            {"port", note.port},
            {"services", std::move(services)},
            {"since_ms", note.sinceMs}};
}

std::optional<UnfinishedWriteNote> parseUnfinishedWriteNote(const Json &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const auto run = stored.find("run");
    const auto services = stored.find("services");
    const std::optional<qint64> port = integerAt(stored, "port");
    if (run == stored.end() || !run->is_string() || run->get_ref<const std::string &>().empty() ||
        services == stored.end() || !services->is_array() || !port || *port < 1 || *port > 65535)
        return std::nullopt;
    UnfinishedWriteNote note;
    note.run = fromStd(run->get<std::string>());
    note.port = *port;
    note.pid = integerAt(stored, "pid").value_or(0);
    note.sinceMs = integerAt(stored, "since_ms").value_or(0);
    for (const Json &service : *services) {
        if (!service.is_string())
            return std::nullopt;
        note.services.append(fromStd(service.get<std::string>()));
    }
    return note;
}

std::optional<UnfinishedWriteNote> storedUnfinishedWriteNote()
{
    try {
        const std::optional<QString> text = preferences().getString(noteKey());
        if (!text)
            return std::nullopt;
        return parseUnfinishedWriteNote(Json::parse(toStd(*text), nullptr, false));
    } catch (...) {
        return std::nullopt;
    }
}

const QString &thisRunToken()
{
    static const QString token = uniqueId();
    return token;
}

void noteWriteBegins(qint64 port, const QStringList &services)
{
    if (handBack().writes++ > 0)
        return;
    UnfinishedWriteNote note;
    note.run = thisRunToken();
    note.pid = QCoreApplication::applicationPid();
    note.port = port;
    note.services = services;
    note.sinceMs = clock().nowMs();
    try {
        (void)preferences().setString(noteKey(), fromStd(unfinishedWriteNoteJson(note).dump()));
    } catch (...) {
    }
}

void noteWriteEnds()
{
    HandBackState &state = handBack();
    if (state.writes == 0 || --state.writes > 0)
        return;
    try {
        forgetNoteOf(thisRunToken());
    } catch (...) {
    }
}

std::optional<QList<ListedProcess>> parseProcessListing(const QString &output)
{
    QList<ListedProcess> processes;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        qsizetype digits = 0;
        while (digits < line.size() && line.at(digits).isDigit() && line.at(digits).unicode() < 128)
            ++digits;
        if (digits == 0 || digits > 10 || (digits < line.size() && !line.at(digits).isSpace()))
            continue;
        const qint64 pid = line.left(digits).toLongLong();
        if (pid <= 0)
            continue;
        processes.append({pid, line.mid(digits).trimmed()});
    }
    if (processes.isEmpty())
        return std::nullopt;
    return processes;
}

bool isToolOfWrite(const QString &command, const UnfinishedWriteNote &note)
{
    const qsizetype space = command.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return false;
    const QString program = command.left(space);
    if (program.mid(program.lastIndexOf(QLatin1Char('/')) + 1) != QLatin1String("networksetup"))
        return false;
    const QString arguments = command.mid(space + 1);
    enum class Takes { address, onOff, anything };
    struct Command
    {
        QString flag;
        Takes takes;
    };
    static const QList<Command> commands = [] {
        QList<Command> list;
        for (const ProxyKind kind : kProxyKinds) {
            list.append({setProxyFlag(kind), Takes::address});
            list.append({proxyStateFlag(kind), Takes::onOff});
        }
        list.append({QStringLiteral("-setproxybypassdomains"), Takes::anything});
        return list;
    }();
    const QString address = QStringLiteral("127.0.0.1 ") + QString::number(note.port);
    for (const Command &c : commands) {
        if (!arguments.startsWith(c.flag + QLatin1Char(' ')))
            continue;
        const QString rest = arguments.mid(c.flag.size() + 1);
        for (const QString &service : note.services) {
            if (service.isEmpty() || !rest.startsWith(service + QLatin1Char(' ')))
                continue;
            const QString after = rest.mid(service.size() + 1);
            if (c.takes == Takes::anything || (c.takes == Takes::address && after == address) ||
                (c.takes == Takes::onOff && (after == QLatin1String("on") || after == QLatin1String("off"))))
                return true;
        }
    }
    return false;
}

QCoro::Task<void> handBackUnfinishedWrite()
{
    HandBackState &state = handBack();
    if (state.running) {
        OneShot<bool> running = *state.running;
        (void)co_await running;
        co_return;
    }
    const std::optional<UnfinishedWriteNote> note = storedUnfinishedWriteNote();
    if (!note || note->run == thisRunToken())
        co_return;
    state.running.emplace();
    OneShot<bool> done = *state.running;
    try {
        co_await runHandBack(*note);
    } catch (...) {
        appLog(QStringLiteral("[proxy] hand-back failed (fail-open)"), LogLevel::warning);
    }
    state.running.reset();
    done.complete(true);
}

bool unfinishedWriteMayStillLand()
{
    return handBack().mayStillLand;
}

void resetUnfinishedWriteForTests()
{
    HandBackState &state = handBack();
    state.mayStillLand = false;
    state.writes = 0;
}

} // namespace bw
