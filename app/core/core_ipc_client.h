#pragma once

#include "core/core_link.h"
#include "core/core_messages.h"
#include "models/records/apply_outcomes.h"
#include "models/records/core_proxies.h"
#include "platform/expected.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace bw {

class CoreInvokeHealth;

// How one core call is made.
struct InvokeOptions
{
    // How long the reply may take once the request is written (and how long
    // the write may wait for a connection).
    qint64 timeoutMs = 180000;
    // Send guards, checked right before the write: a call made for an owner
    // that is gone throws HandoffOwnerLostException; one whose connection
    // changed since the token was captured throws HandoffNotSentException.
    // Either way nothing is written.
    std::optional<CoreConnectionToken> expectedConnectionToken;
    std::function<bool()> stillOwner;
    std::function<void()> onSend;
    // Told why the call yielded nothing, for a caller whose error must say
    // it: a call on a link whose connection has closed ends at once, and is
    // no time-out.
    std::function<void(CoreCallMiss)> onMiss;
    // The form of "data" the caller waits for; a reply of another form is
    // dropped as an invalid line and the call ends at its time-out. Unset
    // accepts any value.
    std::function<bool(const Json &data)> accepts;
};

// The one way the application talks to the core: it owns the link, the
// requests in flight, and the hand-over of pushed events.
//
// A call waits at most 10 s (never longer than its own time-out) for the core
// to be connected, writes one request line and waits for the reply with the
// same id. Link and time-out failures never throw: the call yields nothing,
// which each caller maps to its own default; every call counts as one outcome
// in the health record. A request's pending entry lives exactly as long as its
// call waits, so a late reply matches nothing and is dropped quietly.
class CoreIpcClient final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kConnectWaitMs = kCoreConnectWaitMs;

    using EventHandler = std::function<void(const CoreEvent &event)>;

    // The process-wide client on coreSocketPath(), created (and listening) on
    // first use. A test may install its own (not owned) in installed().
    static CoreIpcClient &instance();
    static Replaceable<CoreIpcClient *> &installed() { return processWideSlot<CoreIpcClient *>(); }

    // Starts listening at once. health defaults to the process-wide record.
    explicit CoreIpcClient(QString socketPath, CoreInvokeHealth *health = nullptr, QObject *parent = nullptr);
    ~CoreIpcClient() override;

    CoreLink &link() { return *m_link; }
    CoreInvokeHealth &health() { return *m_health; }

    // The reply's "data" (its "code" is not consulted), or nothing on time-out,
    // without a connection, or when the data is null.
    QCoro::Task<std::optional<Json>> invokeCoreWithTimeout(ActionMethod method, Json data = nullptr,
                                                           InvokeOptions options = {});
    // The reply read as a Result (getConfig): success with the data, or error
    // with the data's text form as message ("null" for null); nothing on
    // time-out or without a connection.
    QCoro::Task<std::optional<Result<Json>>> invokeCoreForResult(ActionMethod method, Json data = nullptr,
                                                                 InvokeOptions options = {});
    // getProxies, its reply read straight from the line into the records the
    // groups are built from (see proxies_reply_reader.h), or through the usual
    // decode when that reader leaves it. Nothing on time-out, without a
    // connection, or when the data is null; an error names what did not read.
    QCoro::Task<std::optional<Expected<ProxiesData, QString>>> invokeGetProxies(InvokeOptions options = {});

    // Pushed events (and the link's own crash event "socket done" when the
    // active connection closes) go to this one handler, in arrival order, from
    // the event loop. Without a handler they are dropped.
    void setEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }

    // Requests in flight, by id.
    bool hasPendingRequest(const QString &id) const { return m_pending.count(id) != 0; }
    qsizetype pendingRequestCount() const { return qsizetype(m_pending.size()); }
    // Ends every call in flight with nothing (the core is being shut down).
    void failPendingRequests();

    // For a shutdown that retires the active connection: true once the
    // connection of token has closed, false when ms passed first.
    QCoro::Task<bool> waitForRetiredClose(CoreConnectionToken token, qint64 ms);

private:
    struct PendingRequest
    {
        ActionMethod method = ActionMethod::message;
        std::function<bool(const Json &)> accepts;
        // Shared, not copied: a reply runs to megabytes, and its one waiter
        // takes it over.
        OneShot<std::shared_ptr<ActionResult>> reply;
        // Set for a call of invokeGetProxies: its reply may be read straight
        // into its records, the reply's data then an empty object.
        bool takesProxies = false;
        std::shared_ptr<ProxiesData> proxies;
    };

    // taken, when given, receives the records a direct reader filled.
    QCoro::Task<std::optional<ActionResult>> invoke(ActionMethod method, Json data, InvokeOptions options,
                                                    bool wantsResult, std::shared_ptr<ProxiesData> *taken = nullptr);
    // miss receives why it yielded nothing.
    QCoro::Task<std::optional<ActionResult>> sendAction(ActionMethod method, Json data, InvokeOptions options,
                                                        std::shared_ptr<ProxiesData> *taken, CoreCallMiss *miss);
    QCoro::Task<> onCoreLine(QByteArray line, CoreConnectionToken token);
    // True when the line was a getProxies reply read straight into the
    // records of the call waiting for it.
    QCoro::Task<bool> takeProxiesLine(const QByteArray &line, CoreConnectionToken token);
    bool awaitsProxies() const;
    void completeActionResult(ActionResult result, CoreConnectionToken token);
    void onLinkDone(CoreConnectionToken token);
    void emitEvent(CoreEvent event);

    CoreLink *m_link = nullptr;
    CoreInvokeHealth *m_health = nullptr;
    std::map<QString, std::shared_ptr<PendingRequest>> m_pending;
    EventHandler m_eventHandler;
    std::optional<CoreConnectionToken> m_retiredToken;
    std::optional<OneShot<bool>> m_retiredCompleter;
};

// One line of the core read as its envelope and data; an error names what
// did not read.
Expected<ActionResult, QString> actionResultOf(Json line);

// The text form of a reply's data as an error message: a text as itself,
// null as "null", anything else as its record text.
QString resultMessageOf(const Json &data);

} // namespace bw
