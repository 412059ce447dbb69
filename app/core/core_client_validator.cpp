/*
 * Adapts CoreClient to the validator interface, translating send guards into InvokeOptions and
 * replies into the interface's result types. A caller can take the number from
 * connectionGeneration and hand it back in a guard, which ties the later request to that same
 * connection.
 */
#include "core/core_client_validator.h"

namespace bw {

namespace {

// Without a generation the expected token stays unset. No time-out is set either, because
// validateConfig and getConfig put in their own.
InvokeOptions guardedBy(CoreValidator::SendGuard guard)
{
    InvokeOptions options;
    if (guard.connectionGeneration)
        options.expectedConnectionToken = CoreConnectionToken{quint64(*guard.connectionGeneration)};
    options.stillOwner = std::move(guard.stillOwner);
    options.onSend = std::move(guard.onSend);
    options.onMiss = std::move(guard.onMiss);
    return options;
}

} // namespace

std::optional<qint64> CoreClientValidator::connectionGeneration() const
{
    const std::optional<CoreConnectionToken> token = m_client->connectionToken();
    if (!token)
        return std::nullopt;
    return qint64(token->serial);
}

QCoro::Task<std::optional<QString>> CoreClientValidator::validate(QString pathOrDescriptor, qint64 timeoutMs,
                                                                  SendGuard guard)
{
    return m_client->validateConfig(std::move(pathOrDescriptor), timeoutMs, guardedBy(std::move(guard)));
}

QCoro::Task<std::optional<Expected<Json, QString>>> CoreClientValidator::readBack(QString pathOrDescriptor,
                                                                                 SendGuard guard)
{
    const std::optional<Result<Json>> reply =
        co_await m_client->getConfig(std::move(pathOrDescriptor), guardedBy(std::move(guard)));
    if (!reply)
        co_return std::nullopt;
    if (!reply->isSuccess())
        co_return Expected<Json, QString>(unexpected(reply->message));
    // A success that carries no data becomes a JSON null, so it stays distinct from the empty
    // optional for no reply.
    co_return Expected<Json, QString>(reply->data.value_or(Json()));
}

} // namespace bw
