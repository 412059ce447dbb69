/*
 * Turns each typed core operation into one request on the CoreIpcClient and reads the reply back
 * into a typed value. Operations that expect a text or a boolean go through invokeText or
 * invokeBool, which check the reply's form before unpacking it; the others call the link directly
 * because they take a different form. An empty optional means nothing usable came back, and some
 * operations fold it into false or an empty string. The state kept between calls is the link, the
 * launcher and the token of the connection last noted as initialised.
 */
#include "core/core_client.h"

#include "core/connections_reply_reader.h"
#include "core/core_launch.h"
#include "core/decode_json_adaptive.h"
#include "platform/background.h"

namespace bw {

namespace {

// Replaces only the time-out, so send guards set by the caller survive. Options that arrive with
// 1000 ms and a timeoutMs of 3000 leave with 3000.
InvokeOptions withReplyTimeout(InvokeOptions options, qint64 timeoutMs)
{
    options.timeoutMs = timeoutMs;
    return options;
}

InvokeOptions timeoutOnly(qint64 timeoutMs)
{
    InvokeOptions options;
    options.timeoutMs = timeoutMs;
    return options;
}

// Parameters travel as a JSON text inside "data".
template <class T>
Json paramsText(const T &params)
{
    return toJson(params).dump();
}

// Used as the accepts check, so that get<std::string>() is reached only for a JSON string; on
// another type it would throw.
bool isText(const Json &data)
{
    return data.is_string();
}

} // namespace

CoreClient &CoreClient::instance()
{
    // Looked up on every call, so an installed client takes effect at once, but a reference handed
    // out earlier keeps pointing at the previous one.
    if (CoreClient *client = installed().current())
        return *client;
    static CoreClient process(CoreIpcClient::instance());
    return process;
}

bool CoreClient::isCoreConnected() const
{
    return m_ipc->link().isConnected();
}

bool CoreClient::isCoreLinked() const
{
    return m_ipc->link().hasOpenConnection();
}

std::optional<CoreConnectionToken> CoreClient::connectionToken() const
{
    return m_ipc->link().connectionToken();
}

bool CoreClient::isCoreInitialised() const
{
    // The empty check comes first because two empty optionals compare equal. Comparing tokens
    // means a reconnect needs no reset: if serial 3 was noted and the link now carries serial 4,
    // this is false until noteCoreInitialised is called with the new token.
    return m_initialisedOn && isCoreLinked() && connectionToken() == m_initialisedOn;
}

QCoro::Task<bool> CoreClient::shutdownCoreAction(bool wait)
{
    if (!m_launcher)
        co_return true;
    co_return co_await m_launcher->shutdownCore(wait);
}

// Overwrites any accepts check in options, since the unpacking below relies on the reply being a
// string.
QCoro::Task<std::optional<QString>> CoreClient::invokeText(ActionMethod method, Json data, InvokeOptions options)
{
    options.accepts = isText;
    const auto reply = co_await m_ipc->invokeCoreWithTimeout(method, std::move(data), std::move(options));
    if (!reply)
        co_return std::nullopt;
    co_return fromStd(reply->get<std::string>());
}

// Keeps "no answer" (empty) apart from a false sent by the core; callers that need only one bit
// collapse the two with value_or(false).
QCoro::Task<std::optional<bool>> CoreClient::invokeBool(ActionMethod method, Json data, InvokeOptions options)
{
    options.accepts = [](const Json &d) { return d.is_boolean(); };
    const auto reply = co_await m_ipc->invokeCoreWithTimeout(method, std::move(data), std::move(options));
    if (!reply)
        co_return std::nullopt;
    co_return reply->get<bool>();
}

void CoreClient::send(ActionMethod method)
{
    // The task runs on by itself; its outcome only reaches the link's health.
    (void)m_ipc->invokeCoreWithTimeout(method, nullptr, timeoutOnly(kDefaultTimeoutMs));
}

QCoro::Task<bool> CoreClient::initClash(InitParams params)
{
    const auto ok = co_await invokeBool(ActionMethod::initClash, paramsText(params), timeoutOnly(kInitTimeoutMs));
    co_return ok.value_or(false);
}

QCoro::Task<std::optional<Json>> CoreClient::getIsInit()
{
    // A Json built from std::string is a JSON string holding this text, not an object parsed from
    // it.
    return m_ipc->invokeCoreWithTimeout(ActionMethod::getIsInit, std::string(R"({"caps":1})"),
                                        timeoutOnly(kInitTimeoutMs));
}

QCoro::Task<bool> CoreClient::forceGc()
{
    const auto ok = co_await invokeBool(ActionMethod::forceGc, nullptr);
    co_return ok.value_or(false);
}

QCoro::Task<std::optional<QString>> CoreClient::validateConfig(QString text, qint64 timeoutMs, InvokeOptions options)
{
    // No accepts check is set here because both reply forms are read below; demanding a text would
    // turn a result message into no reply at all.
    const std::optional<Json> reply = co_await m_ipc->invokeCoreWithTimeout(
        ActionMethod::validateConfig, toStd(text), withReplyTimeout(std::move(options), timeoutMs));
    if (!reply)
        co_return std::nullopt;
    if (reply->is_string())
        co_return fromStd(reply->get<std::string>());
    co_return resultMessageOf(*reply);
}

QCoro::Task<QString> CoreClient::updateConfig(UpdateParams params)
{
    const auto reply = co_await invokeText(ActionMethod::updateConfig, paramsText(params));
    co_return reply.value_or(QString());
}

QCoro::Task<std::optional<Result<Json>>> CoreClient::getConfig(QString descriptorOrPath, InvokeOptions options)
{
    return m_ipc->invokeCoreForResult(ActionMethod::getConfig, toStd(descriptorOrPath),
                                      withReplyTimeout(std::move(options), kGetConfigTimeoutMs));
}

QCoro::Task<std::optional<QString>> CoreClient::setupConfig(QString paramsText, InvokeOptions options)
{
    // The parameter hides the paramsText helper in this function. Its text is already JSON, so it
    // is only converted to UTF-8 and not serialised again.
    return invokeText(ActionMethod::setupConfig, toStd(paramsText),
                      withReplyTimeout(std::move(options), kSetupConfigTimeoutMs));
}

QCoro::Task<QString> CoreClient::deleteFile(QString path)
{
    const auto reply = co_await invokeText(ActionMethod::deleteFile, toStd(path));
    co_return reply.value_or(QString());
}

QCoro::Task<std::optional<Expected<ProxiesData, QString>>> CoreClient::getProxies()
{
    InvokeOptions options;
    options.accepts = [](const Json &d) { return d.is_object(); };
    return m_ipc->invokeGetProxies(std::move(options));
}

QCoro::Task<std::optional<QString>> CoreClient::changeProxy(ChangeProxyParams params)
{
    return invokeText(ActionMethod::changeProxy, paramsText(params));
}

QCoro::Task<QString> CoreClient::getExternalProviders()
{
    const auto reply = co_await invokeText(ActionMethod::getExternalProviders, nullptr);
    co_return reply.value_or(QString());
}

// An empty reply and a missing one both end as an empty optional. Text that does not parse, is not
// an object or does not decode as a provider ends as an error: the reply [] gives "provider reply
// is a JSON array, not an object".
QCoro::Task<Expected<std::optional<ExternalProvider>, QString>> CoreClient::getExternalProvider(QString name)
{
    const QString text = (co_await invokeText(ActionMethod::getExternalProvider, toStd(name))).value_or(QString());
    if (text.isEmpty())
        co_return std::optional<ExternalProvider>();
    // The false argument turns parse exceptions off; bad text then yields a discarded value, which
    // has to be tested before the type.
    const Json value = Json::parse(text.toStdString(), nullptr, false);
    if (value.is_discarded())
        co_return unexpected(QStringLiteral("provider reply is not a JSON text"));
    if (!value.is_object())
        co_return unexpected(QStringLiteral("provider reply is a JSON ") + QLatin1String(value.type_name())
                             + QStringLiteral(", not an object"));
    auto provider = fromJson<ExternalProvider>(value);
    if (!provider)
        co_return unexpected(provider.error().text());
    co_return std::optional<ExternalProvider>(std::move(*provider));
}

QCoro::Task<std::optional<QString>> CoreClient::updateExternalProvider(QString name)
{
    return invokeText(ActionMethod::updateExternalProvider, toStd(name));
}

QCoro::Task<std::optional<QString>> CoreClient::sideLoadExternalProvider(QString providerName, QString data)
{
    // Built as Json so that dump() escapes quotes and line breaks inside the provider data.
    Json params = Json::object();
    params["providerName"] = toStd(providerName);
    params["data"] = toStd(data);
    return invokeText(ActionMethod::sideLoadExternalProvider, params.dump());
}

QCoro::Task<std::optional<QString>> CoreClient::updateGeoData(UpdateGeoDataParams params)
{
    return invokeText(ActionMethod::updateGeoData, paramsText(params));
}

QCoro::Task<QString> CoreClient::getTraffic(bool onlyStatisticsProxy)
{
    // The flag travels as a bare JSON boolean, not as a text like the parameters of most other
    // calls.
    const auto reply = co_await invokeText(ActionMethod::getTraffic, onlyStatisticsProxy);
    co_return reply.value_or(QString());
}

QCoro::Task<QString> CoreClient::getTotalTraffic(bool onlyStatisticsProxy)
{
    const auto reply = co_await invokeText(ActionMethod::getTotalTraffic, onlyStatisticsProxy);
    co_return reply.value_or(QString());
}

void CoreClient::resetTraffic()
{
    send(ActionMethod::resetTraffic);
}

QCoro::Task<ConnectionsSnapshot> CoreClient::getConnections()
{
    // Read from the core's own UTF-8: turning megabytes into a QString and
    // back every second would cost more than the reading.
    InvokeOptions options = timeoutOnly(kConnectionsTimeoutMs);
    options.accepts = isText;
    auto reply = co_await m_ipc->invokeCoreWithTimeout(ActionMethod::getConnections, nullptr, std::move(options));
    if (reply && qsizetype(reply->get_ref<const std::string &>().size()) >= kBackgroundDecodeThreshold) {
        // Large lists are read on the pool so the loop keeps drawing; a reply
        // the fast reader leaves to the generic one (and its log line) comes
        // back here.
        auto text = std::make_shared<const std::string>(std::move(reply->get_ref<std::string &>()));
        // QByteArrayView does not own its bytes, so the lambda captures the shared pointer by
        // value.
        auto read = [text] { return readConnectionsReply(QByteArrayView(*text)); };
        std::optional<ConnectionsSnapshot> fast = co_await runInBackground(std::move(read));
        if (fast)
            co_return std::move(*fast);
        co_return parseConnectionsReply(QByteArrayView(*text));
    }
    // Small replies are read in place through a view into reply, which lives until the coroutine
    // ends. Without a reply the parser gets an empty view, and the snapshot comes back with ok
    // false.
    co_return parseConnectionsReply(reply ? QByteArrayView(reply->get_ref<const std::string &>()) : QByteArrayView());
}

QCoro::Task<std::optional<bool>> CoreClient::closeConnections()
{
    return invokeBool(ActionMethod::closeConnections, nullptr);
}

QCoro::Task<std::optional<bool>> CoreClient::resetConnections()
{
    return invokeBool(ActionMethod::resetConnections, nullptr);
}

QCoro::Task<std::optional<bool>> CoreClient::closeConnection(QString id)
{
    return invokeBool(ActionMethod::closeConnection, toStd(id));
}

QCoro::Task<std::optional<Delay>> CoreClient::asyncTestDelay(QString proxyName, QString testUrl)
{
    Json params = Json::object();
    params["proxy-name"] = toStd(proxyName);
    // The core's limit of 5000 ms is below the 6000 ms reply wait, which leaves 1000 ms for the
    // core to report a test that ran out of time.
    params["timeout"] = kTestDelayCoreTimeoutMs;
    params["test-url"] = toStd(testUrl);
    const auto reply = co_await invokeText(ActionMethod::asyncTestDelay, params.dump(), timeoutOnly(kTestDelayTimeoutMs));
    if (!reply)
        co_return std::nullopt;
    auto delay = fromJsonText<Delay>(*reply);
    if (!delay)
        co_return std::nullopt;
    co_return std::move(*delay);
}

QCoro::Task<std::optional<bool>> CoreClient::startListener()
{
    return invokeBool(ActionMethod::startListener, nullptr);
}

QCoro::Task<std::optional<bool>> CoreClient::stopListener()
{
    return invokeBool(ActionMethod::stopListener, nullptr);
}

void CoreClient::startLog()
{
    send(ActionMethod::startLog);
}

void CoreClient::stopLog()
{
    send(ActionMethod::stopLog);
}

QCoro::Task<QString> CoreClient::getMemory()
{
    const auto reply = co_await invokeText(ActionMethod::getMemory, nullptr);
    co_return reply.value_or(QString());
}

QCoro::Task<std::optional<QString>> CoreClient::macosSetSystemProxy(QString text)
{
    return invokeText(ActionMethod::macosSetSystemProxy, toStd(text), timeoutOnly(kSystemProxyTimeoutMs));
}

QCoro::Task<std::optional<QString>> CoreClient::macosClearSystemProxy(qint64 value)
{
    // The number is sent as decimal text, so 7 travels as the string "7".
    return invokeText(ActionMethod::macosClearSystemProxy, std::to_string(value), timeoutOnly(kSystemProxyTimeoutMs));
}

} // namespace bw
