#pragma once

// The one object through which the application talks to the proxy core: one
// typed operation per action, each with the data, reply time-out and reply
// reading its callers rely on.
//
// Nothing here throws for a missing link, a time-out or a reply of the wrong
// form: such a call yields nothing (std::nullopt), or the default its callers
// count it as (false, ""), and counts as a failed outcome in the link's
// health. Only the send guards of the calls that take InvokeOptions throw
// (HandoffOwnerLostException, HandoffNotSentException), before anything is
// written.

#include "core/core_ipc_client.h"
#include "core/core_params.h"
#include "core/core_records.h"
#include "core/delay.h"
#include "models/records/clash_config.h"
#include "models/records/core_proxies.h"
#include "platform/expected.h"
#include "platform/replaceable.h"

#include "storage/vault/core_validator.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class CoreLauncher;

class CoreClient final
{
public:
    // Reply time-outs the callers fix; the rest wait the link's default.
    static constexpr qint64 kDefaultTimeoutMs = 180000;
    static constexpr qint64 kInitTimeoutMs = 5000;
    static constexpr qint64 kValidateTimeoutMs = kValidateConfigTimeoutMs;
    static constexpr qint64 kGetConfigTimeoutMs = 10000;
    static constexpr qint64 kConnectionsTimeoutMs = 10000;
    static constexpr qint64 kTestDelayTimeoutMs = 6000;
    static constexpr qint64 kSetupConfigTimeoutMs = 30000;
    static constexpr qint64 kSystemProxyTimeoutMs = 12000;
    // What asyncTestDelay asks the core to allow one test.
    static constexpr qint64 kTestDelayCoreTimeoutMs = 5000;

    // The process-wide client over CoreIpcClient::instance(), created on
    // first use. A test may install its own (not owned) in installed().
    static CoreClient &instance();
    static Replaceable<CoreClient *> &installed() { return processWideSlot<CoreClient *>(); }

    explicit CoreClient(CoreIpcClient &ipc) : m_ipc(&ipc) {}
    CoreClient(const CoreClient &) = delete;
    CoreClient &operator=(const CoreClient &) = delete;

    CoreIpcClient &ipc() { return *m_ipc; }
    // The launcher whose core the shutdown operation ends (not owned).
    void setLauncher(CoreLauncher *launcher) { m_launcher = launcher; }

    // Whether a core has connected (a closed connection still counts until it
    // is reset), and the token of that connection.
    bool isCoreConnected() const;
    // Whether a core is linked now: its connection is open. A core that
    // connected and then went leaves the link connected but not linked.
    bool isCoreLinked() const;
    std::optional<CoreConnectionToken> connectionToken() const;
    // Whether the linked core was initialised on its connection: its start
    // completed. A core that is linked but whose initialisation never came
    // back (it hung, or its start was given up) is not: it refuses every
    // configuration, and a connect replaces it instead of using it.
    bool isCoreInitialised() const;
    // Records that the core on the connection of token was initialised.
    void noteCoreInitialised(CoreConnectionToken token) { m_initialisedOn = token; }

    // Shuts the core down through the launcher: true at once when no core is
    // connected (or no launcher is set); with wait, whether the retired
    // connection closed. The caller bounds the wait.
    QCoro::Task<bool> shutdownCoreAction(bool wait);

    // --- start-up --------------------------------------------------------
    // Sends the JSON text of params; no result counts as false. 5 s.
    QCoro::Task<bool> initClash(InitParams params);
    // Asks with the text {"caps":1}; the reply as sent, for the caller to
    // read as an initialisation status. 5 s.
    QCoro::Task<std::optional<Json>> getIsInit();
    QCoro::Task<bool> forceGc();

    // --- configuration ---------------------------------------------------
    // The one sender of this request. 10 s by default; the guarded call of
    // the profile storage passes 3 s. The core's verdict: empty when valid,
    // its reason as text otherwise (a reply that is not a text is read as a
    // result message). options carries the send guards (its time-out is
    // replaced by timeoutMs).
    QCoro::Task<std::optional<QString>> validateConfig(QString text, qint64 timeoutMs = kValidateTimeoutMs,
                                                       InvokeOptions options = {});
    // Sends the JSON text of params; no result counts as "".
    QCoro::Task<QString> updateConfig(UpdateParams params);
    // The reply as a Result; 10 s. options carries the send guards (its
    // time-out is replaced by this call's own).
    QCoro::Task<std::optional<Result<Json>>> getConfig(QString descriptorOrPath, InvokeOptions options = {});
    // The JSON text of the setup parameters; 30 s. options carries the send
    // guards (its time-out is replaced by this call's own).
    QCoro::Task<std::optional<QString>> setupConfig(QString paramsText, InvokeOptions options = {});
    // No result counts as "".
    QCoro::Task<QString> deleteFile(QString path);

    // --- proxies and providers -------------------------------------------
    // The core's {"proxies", "all"} object read into its records; nothing
    // when the call got no reply, an error when the reply did not read.
    QCoro::Task<std::optional<Expected<ProxiesData, QString>>> getProxies();
    QCoro::Task<std::optional<QString>> changeProxy(ChangeProxyParams params);
    // The text of a list of providers (decoded by its caller, possibly off
    // the event loop); no result counts as "".
    QCoro::Task<QString> getExternalProviders();
    // None when the core gave nothing; an error when its reply is not one
    // provider object.
    QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> getExternalProvider(QString name);
    QCoro::Task<std::optional<QString>> updateExternalProvider(QString name);
    QCoro::Task<std::optional<QString>> sideLoadExternalProvider(QString providerName, QString data);
    QCoro::Task<std::optional<QString>> updateGeoData(UpdateGeoDataParams params);

    // --- traffic, connections, delay -------------------------------------
    // Texts holding a Traffic (readTrafficText); no result counts as "".
    QCoro::Task<QString> getTraffic(bool onlyStatisticsProxy);
    QCoro::Task<QString> getTotalTraffic(bool onlyStatisticsProxy);
    // Sent without waiting for the reply.
    void resetTraffic();
    // Never fails for link, time-out or payload trouble: those give ok false
    // (with at most one warning per 60 s). 10 s.
    QCoro::Task<ConnectionsSnapshot> getConnections();
    QCoro::Task<std::optional<bool>> closeConnections();
    QCoro::Task<std::optional<bool>> resetConnections();
    QCoro::Task<std::optional<bool>> closeConnection(QString id);
    // One delay test through the core, which allows it 5 s; the caller waits
    // 6 s. None when nothing readable came back.
    QCoro::Task<std::optional<Delay>> asyncTestDelay(QString proxyName, QString testUrl);

    // --- listener, logs, system -------------------------------------------
    QCoro::Task<std::optional<bool>> startListener();
    QCoro::Task<std::optional<bool>> stopListener();
    // Sent without waiting for the reply.
    void startLog();
    void stopLog();
    // No result counts as "".
    QCoro::Task<QString> getMemory();
    QCoro::Task<std::optional<QString>> macosSetSystemProxy(QString text);
    QCoro::Task<std::optional<QString>> macosClearSystemProxy(qint64 value);

private:
    QCoro::Task<std::optional<QString>> invokeText(ActionMethod method, Json data, InvokeOptions options = {});
    QCoro::Task<std::optional<bool>> invokeBool(ActionMethod method, Json data, InvokeOptions options = {});
    void send(ActionMethod method);

    CoreIpcClient *m_ipc;
    CoreLauncher *m_launcher = nullptr;
    std::optional<CoreConnectionToken> m_initialisedOn;
};

} // namespace bw
