/*
 * Pairs requests to the core with the lines that come back. invoke waits for a connection and
 * checks the caller's conditions; sendAction then registers a pending request under a fresh id,
 * writes one JSON line and waits. Incoming lines pass through onCoreLine to completeActionResult,
 * which settles the request with that id or, for an empty id, queues an event. Because the client
 * or the connection may go away during a wait, the coroutines test a QPointer after resuming, and
 * line handling checks the connection token again after decoding.
 */
#include "core/core_ipc_client.h"

#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/decode_json_adaptive.h"
#include "core/proxies_reply_reader.h"
#include "platform/background.h"
#include "platform/unique_id.h"
#include "models/records/app_log.h"
#include "models/records/apply_outcomes.h"
#include "platform/clock.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace bw {

namespace {

QString nameOf(ActionMethod method)
{
    return toQString(wireName(method));
}

// The line trimmed as a QString trims: the bytes as they came when their
// ends are plain ASCII, which holds for every line the core writes.
QByteArray trimmedLine(QByteArray line)
{
    // Bytes outside ASCII do not count as plain, since QString also trims Unicode spaces; such a
    // line takes the slower way through QString.
    const auto plain = [](char c) { return c > ' ' && c < '\x7f'; };
    if (line.isEmpty() || (plain(line.front()) && plain(line.back())))
        return line;
    return QString::fromUtf8(line).trimmed().toUtf8();
}

} // namespace

Expected<ActionResult, QString> actionResultOf(Json line)
{
    if (!line.is_object())
        return unexpected(QStringLiteral("not a JSON object"));
    // The data is taken out before the envelope is read and put back after,
    // so a reply of megabytes is not copied.
    std::optional<Json> data;
    if (const auto it = line.find("data"); it != line.end())
        data = std::exchange(*it, Json(nullptr));
    auto result = fromJson<ActionResult>(line);
    if (!result)
        return unexpected(result.error().text());
    if (data)
        result->data = std::move(*data);
    return std::move(*result);
}

QString resultMessageOf(const Json &data)
{
    return toText(data);
}

CoreIpcClient &CoreIpcClient::instance()
{
    // An installed client takes precedence; the fallback is created only when none is installed,
    // and it is not deleted.
    if (CoreIpcClient *client = installed().current())
        return *client;
    static CoreIpcClient *client = new CoreIpcClient(coreSocketPath());
    return *client;
}

CoreIpcClient::CoreIpcClient(QString socketPath, CoreInvokeHealth *health, QObject *parent)
    : QObject(parent), m_link(new CoreLink(std::move(socketPath), this)),
      m_health(health ? health : &CoreInvokeHealth::instance())
{
    // Both handlers are in place before the link starts, so its first line or disconnect is not
    // missed.
    m_link->setLineHandler([this](const QByteArray &line, CoreConnectionToken token) { onCoreLine(line, token); });
    m_link->setDoneHandler([this](CoreConnectionToken token) { onLinkDone(token); });
    m_link->startLink();
}

CoreIpcClient::~CoreIpcClient()
{
    // Settles the waiting requests with a null reply, so their callers do not sit out their time
    // limits.
    failPendingRequests();
}

QCoro::Task<std::optional<Json>> CoreIpcClient::invokeCoreWithTimeout(ActionMethod method, Json data,
                                                                      InvokeOptions options)
{
    auto reply = co_await invoke(method, std::move(data), std::move(options), false);
    if (!reply)
        co_return std::nullopt;
    co_return std::move(reply->data);
}

QCoro::Task<std::optional<Result<Json>>> CoreIpcClient::invokeCoreForResult(ActionMethod method, Json data,
                                                                            InvokeOptions options)
{
    auto reply = co_await invoke(method, std::move(data), std::move(options), true);
    if (!reply)
        co_return std::nullopt;
    // A success with null data is a success here, whereas invokeCoreWithTimeout treats a null
    // reply as none.
    if (reply->code == ResultType::success)
        co_return Result<Json>::success(std::move(reply->data));
    co_return Result<Json>::error(resultMessageOf(reply->data));
}

QCoro::Task<std::optional<Expected<ProxiesData, QString>>> CoreIpcClient::invokeGetProxies(InvokeOptions options)
{
    std::shared_ptr<ProxiesData> taken;
    auto reply = co_await invoke(ActionMethod::getProxies, nullptr, std::move(options), false, &taken);
    if (!reply)
        co_return std::nullopt;
    // Set when takeProxiesLine read the reply straight into proxies data. Otherwise the reply came
    // through the ordinary decoder, and its JSON is converted below.
    if (taken)
        co_return Expected<ProxiesData, QString>(std::move(*taken));
    co_return takeProxiesData(std::move(reply->data));
}

QCoro::Task<std::optional<ActionResult>> CoreIpcClient::invoke(ActionMethod method, Json data,
                                                               InvokeOptions options, bool wantsResult,
                                                               std::shared_ptr<ProxiesData> *taken)
{
    QPointer<CoreIpcClient> self(this);
    const QString name = nameOf(method);
    // The wait for a connection is part of the call, so it never outlasts
    // the call's own limit.
    const qint64 connectWait = qMin(kConnectWaitMs, qMax<qint64>(options.timeoutMs, 0));
    // A negative limit counts as 0, and a long one is capped at kConnectWaitMs.
    const auto connected = co_await m_link->waitConnected(connectWait);
    if (!self)
        co_return std::nullopt;
    // Copied because the options are moved into sendAction before a miss can be reported.
    const std::function<void(CoreCallMiss)> onMiss = options.onMiss;
    if (!connected) {
        appLog(QStringLiteral("Invoke pre %1 timeout no core connection within %2 ms").arg(name).arg(connectWait),
               LogLevel::error);
        m_health->recordInvokeFailure(name);
        if (onMiss)
            onMiss(CoreCallMiss::noConnection);
        co_return std::nullopt;
    }
    // Ownership and connection may have changed during the wait, so both are checked after it.
    // They come before onSend and the write: either exception means that this request was not
    // sent. Neither counts as an outcome in the health record.
    if (options.stillOwner && !options.stillOwner())
        throw HandoffOwnerLostException(name);
    if (options.expectedConnectionToken && m_link->connectionToken() != options.expectedConnectionToken)
        throw HandoffNotSentException(name);
    // Runs before the write, so a miss of notWritten or noConnection can still follow it.
    if (options.onSend)
        options.onSend();

    std::optional<ActionResult> reply;
    // Stands unless sendAction finds that the line could not be written.
    CoreCallMiss miss = CoreCallMiss::noReply;
    try {
        reply = co_await sendAction(method, std::move(data), std::move(options), taken, &miss);
    } catch (...) {
        // The exception still reaches the caller; the failure is recorded first, provided the
        // client still exists.
        if (self)
            m_health->recordInvokeFailure(name);
        throw;
    }
    if (!self)
        co_return std::nullopt;
    // A null reply cannot be told from a missing one, except where the caller
    // reads the reply as a Result.
    if (reply && !wantsResult && reply->data.is_null())
        reply.reset();
    if (reply) {
        m_health->recordInvokeSuccess(name);
    } else {
        m_health->recordInvokeFailure(name);
        if (onMiss)
            onMiss(miss);
    }
    co_return reply;
}

QCoro::Task<std::optional<ActionResult>> CoreIpcClient::sendAction(ActionMethod method, Json data,
                                                                   InvokeOptions options,
                                                                   std::shared_ptr<ProxiesData> *taken,
                                                                   CoreCallMiss *miss)
{
    QPointer<CoreIpcClient> self(this);
    // The id is never empty, which keeps replies apart from events, whose id is empty.
    const QString id = nameOf(method) + QLatin1Char('#') + uniqueId();
    auto pending = std::make_shared<PendingRequest>();
    pending->method = method;
    pending->accepts = std::move(options.accepts);
    pending->takesProxies = taken != nullptr && method == ActionMethod::getProxies;
    // Registered before the write, so even an immediate reply finds its request.
    m_pending[id] = pending;
    auto forget = [this, &id, &pending] {
        auto it = m_pending.find(id);
        if (it != m_pending.end() && it->second == pending)
            m_pending.erase(it);
    };

    const Action action{method, std::move(data), id};
    // Invalid UTF-8 in the data is replaced instead of making dump throw. The dump has no line
    // breaks of its own, as JSON escapes those inside strings, so the appended newline ends the
    // message.
    QByteArray line = QByteArray::fromStdString(toJson(action).dump(-1, ' ', false, Json::error_handler_t::replace));
    line.append('\n');

    // The write goes to whatever connection is current when it happens; if
    // the link was reset since the connect wait, it waits for the next
    // connection, but only within the call's own limit.
    const qint64 started = clock().monotonicMs();
    const auto token = co_await m_link->waitConnected(options.timeoutMs);
    if (!self)
        co_return std::nullopt;
    // No token means no connection came within the limit; a token with a failed write means the
    // connection was there but did not take the line.
    if (!token || !m_link->write(*token, line)) {
        warn(QStringLiteral("[core-ipc] request not written (no open core connection): ") + nameOf(method));
        forget();
        *miss = token ? CoreCallMiss::notWritten : CoreCallMiss::noConnection;
        co_return std::nullopt;
    }
    // The reply gets what the connection wait left over: of a limit of 10000 ms with 2500 ms
    // spent, 7500 ms remain.
    const qint64 left = qMax<qint64>(options.timeoutMs - (clock().monotonicMs() - started), 0);
    auto reply = co_await pending->reply.wait(left);
    if (!self)
        co_return std::nullopt;
    // From here on a late reply finds no request under this id and settles nothing.
    forget();
    // An empty result is a timeout; a null pointer inside it comes from failPendingRequests.
    if (!reply || !*reply)
        co_return std::nullopt;
    if (taken)
        *taken = std::move(pending->proxies);
    co_return std::move(**reply);
}

bool CoreIpcClient::awaitsProxies() const
{
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const auto &entry) { return entry.second->takesProxies; });
}

// True means the line is used up, whether delivered or dropped; false sends it on to the ordinary
// decoder in onCoreLine.
QCoro::Task<bool> CoreIpcClient::takeProxiesLine(const QByteArray &line, CoreConnectionToken token)
{
    QPointer<CoreIpcClient> self(this);
    // The lambda holds its own reference to the bytes, so they stay valid while a background
    // thread reads them.
    auto read = [line] { return readProxiesReplyLine(std::string_view(line.constData(), std::size_t(line.size()))); };
    std::optional<ProxiesReplyLine> taken =
        line.size() >= kBackgroundDecodeThreshold ? co_await runInBackground(std::move(read)) : read();
    if (!self || !taken)
        co_return false;
    // Looked up after the decode, because the request may have timed out while it ran.
    const auto it = taken->envelope.id ? m_pending.find(*taken->envelope.id) : m_pending.end();
    if (it == m_pending.end() || !it->second->takesProxies || it->second->reply.isSettled())
        co_return false;
    if (!m_link->isActiveConnection(token)) {
        warn(QStringLiteral("[core-ipc] result dropped after parse — connection retired while decoding payload "
                            "(ownership changed mid-flight)"));
        co_return true;
    }
    // Stored before the reply is completed, since sendAction collects the proxies as soon as its
    // wait ends.
    it->second->proxies = std::make_shared<ProxiesData>(std::move(taken->proxies));
    ActionResult envelope = std::move(taken->envelope);
    // An empty object takes the place of the data: left null, invoke would count the reply as
    // missing.
    envelope.data = Json::object();
    completeActionResult(std::move(envelope), token);
    co_return true;
}

QCoro::Task<> CoreIpcClient::onCoreLine(QByteArray line, CoreConnectionToken token)
{
    QPointer<CoreIpcClient> self(this);
    if (!m_link->isActiveConnection(token)) {
        warn(QStringLiteral("[core-ipc] stale line dropped (not the active connection)"));
        co_return;
    }
    line = trimmedLine(std::move(line));
    // The proxies reader is tried only while a request waits for its result; other lines go
    // straight to the ordinary decoder.
    if (awaitsProxies()) {
        const bool taken = co_await takeProxiesLine(line, token);
        if (!self || taken)
            co_return;
        if (!m_link->isActiveConnection(token)) {
            warn(QStringLiteral("[core-ipc] line dropped after decode — connection retired while parsing (ownership "
                                "changed mid-flight)"));
            co_return;
        }
    }
    auto decoded = co_await decodeJsonAdaptive(std::move(line));
    if (!self)
        co_return;
    if (!m_link->isActiveConnection(token)) {
        warn(QStringLiteral("[core-ipc] line dropped after decode — connection retired while parsing (ownership "
                            "changed mid-flight)"));
        co_return;
    }
    // A line that cannot be used is logged and dropped here, and later lines go on normally. Its
    // request, if any, is not settled and runs into its time limit.
    try {
        if (!decoded)
            throw std::runtime_error(decoded.error().toStdString());
        auto result = actionResultOf(std::move(*decoded));
        if (!result)
            throw std::runtime_error(result.error().toStdString());
        completeActionResult(std::move(*result), token);
    } catch (const std::exception &e) {
        warn(QStringLiteral("[core-ipc] transport line dispatch failed (line dropped): ") +
             QString::fromUtf8(e.what()));
    }
}

void CoreIpcClient::completeActionResult(ActionResult result, CoreConnectionToken token)
{
    std::shared_ptr<PendingRequest> pending;
    if (result.id) {
        auto it = m_pending.find(*result.id);
        if (it != m_pending.end())
            pending = it->second;
    }
    // Data the caller refuses throws before anything is settled; getConfig replies are exempt from
    // this test.
    if (pending && pending->method != ActionMethod::getConfig && pending->accepts && !pending->accepts(result.data))
        throw std::runtime_error("reply data of " + std::string(wireName(result.method)) +
                                 " is not of the form its caller waits for");
    if (!m_link->isActiveConnection(token)) {
        warn(QStringLiteral("[core-ipc] result dropped after parse — connection retired while decoding payload "
                            "(ownership changed mid-flight)"));
        return;
    }
    // An empty id marks an event, and the data is then the event itself. A line without any id is
    // neither event nor reply and has no effect.
    if (result.id && result.id->isEmpty()) {
        auto event = fromJson<CoreEvent>(result.data);
        if (!event)
            throw std::runtime_error("event: " + event.error().text().toStdString());
        emitEvent(std::move(event.value()));
    }
    // A second reply to the same id is ignored; the entry itself is removed by sendAction.
    if (pending && !pending->reply.isSettled())
        pending->reply.complete(std::make_shared<ActionResult>(std::move(result)));
}

void CoreIpcClient::onLinkDone(CoreConnectionToken token)
{
    // Comes before the active test, because the connection waited for has been retired and its end
    // is no crash.
    if (m_retiredCompleter && m_retiredToken == token) {
        // The completer is taken out of the member before it is completed, so a waiter that
        // resumes at once can register a new wait.
        auto completer = *std::exchange(m_retiredCompleter, std::nullopt);
        m_retiredToken.reset();
        completer.complete(true);
    }
    if (m_link->isActiveConnection(token))
        emitEvent(CoreEvent{CoreEventType::crash, "socket done"});
    else
        warn(QStringLiteral("[core-ipc] stale transport disconnect dropped (not the active transport) — a late "
                            "onDone must not crash-flip the current core"));
}

void CoreIpcClient::emitEvent(CoreEvent event)
{
    // Handed over from the event loop: a handler that shuts the core down must
    // not do so from inside the socket's read.
    QMetaObject::invokeMethod(
        this,
        [this, event = std::move(event)] {
            // The handler is read at delivery, so the one set by then receives the event.
            if (m_eventHandler)
                m_eventHandler(event);
        },
        Qt::QueuedConnection);
}

void CoreIpcClient::failPendingRequests()
{
    // The map is emptied first, so a call that resumes and removes its own entry does not disturb
    // this loop.
    auto pending = std::exchange(m_pending, {});
    for (auto &[id, request] : pending)
        request->reply.complete(nullptr);
}

QCoro::Task<bool> CoreIpcClient::waitForRetiredClose(CoreConnectionToken token, qint64 ms)
{
    OneShot<bool> completer;
    // Token and completer are set before the wait, as onLinkDone completes it only for this token.
    // The result is true when the close is reported within the limit and false when the time runs
    // out; a close reported before this call is not remembered.
    m_retiredToken = token;
    m_retiredCompleter = completer;
    co_return (co_await completer.wait(ms)).has_value();
}

} // namespace bw
