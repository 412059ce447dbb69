/*
 * Exchanges the stored refresh token for a new pair and reports whether the session was renewed,
 * rejected, superseded or should try again later. refreshTokens() admits one flight at a time,
 * fly() does the exchange through the installed storage, and finish() hands the outcome to callers
 * waiting on the same flight. The session can change at every suspension, so the generation is
 * compared again before a result is acted on or reported.
 */
#include "api/token_refresh.h"

#include "api/api_client.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/serialized_prefs_write.h"

#include <exception>

namespace bw {

namespace {

QString generations(qint64 generation)
{
    const SessionFence &fence = sessionFence();
    return QStringLiteral("(发起=") + QString::number(generation) + QStringLiteral(",现=")
           + QString::number(fence.authGeneration()) + QStringLiteral(",active=")
           + (fence.sessionPhase() == priv::AuthSessionPhase::active ? QStringLiteral("true") : QStringLiteral("false"))
           + u')';
}

bool current(qint64 generation)
{
    return sessionFence().isSessionCurrent(generation);
}

// These codes make fly() clear the stored tokens. Any other failure code keeps them and ends as
// transient.
bool isRejection(int code)
{
    return code == 401 || code == 1001 || code == 1002 || code == 1003;
}

// A usable token: a non-empty text.
std::optional<QString> tokenField(const Json &data, const char *name)
{
    if (!data.is_object())
        return std::nullopt;
    const auto it = data.find(name);
    if (it == data.end() || !it->is_string())
        return std::nullopt;
    QString value = fromStd(it->get<std::string>());
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

// Reads the store directly first and joins the write queue only on a miss, when a restore may have
// to write.
QCoro::Task<std::optional<QString>> TokenRefreshStorage::getRefreshToken()
{
    const QString key = QString::fromLatin1(kRefreshTokenKey);
    if (std::optional<QString> token = sessionTokenStore().read(key)) {
        // Once a restore was tried or the tokens were cleared, the recorded source stays as it is.
        if (!sessionTokenRestoreState().blobRestoreAttempted)
            sessionTokenRestoreState().tokenSource = QStringLiteral("prefs");
        co_return token;
    }
    co_await runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> {
        // Tested inside the queue, because an earlier queued step may have tried the restore or
        // cleared the account while this one waited.
        if (!sessionTokenRestoreState().blobRestoreAttempted)
            co_await sessionTokenRestore().restoreOnce();
    });
    // The restore returns nothing here, so a second read finds what it left in the store, or none.
    co_return sessionTokenStore().read(key);
}

QCoro::Task<> TokenRefreshStorage::saveTokens(QString accessToken, QString refreshToken)
{
    // Both tokens go in one queued step, so no other queued write can land between them and leave
    // a mixed pair.
    co_await runSerializedPrefsWrite<void>([accessToken, refreshToken](PrefsWriteContext) -> QCoro::Task<> {
        (void)sessionTokenStore().write(QString::fromLatin1(kAccessTokenKey), accessToken);
        (void)sessionTokenStore().write(QString::fromLatin1(kRefreshTokenKey), refreshToken);
        co_return;
    });
}

QCoro::Task<> TokenRefreshStorage::clearTokens()
{
    co_await runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> {
        // A cleared account is never restored from the blob.
        sessionTokenRestoreState().blobRestoreAttempted = true;
        sessionTokenRestoreState().tokenSource = QStringLiteral("none");
        (void)sessionTokenStore().removeVerified(QString::fromLatin1(kAccessTokenKey));
        (void)sessionTokenStore().removeVerified(QString::fromLatin1(kRefreshTokenKey));
        co_return;
    });
}

TokenRefreshStorage &tokenRefreshStorage()
{
    static TokenRefreshStorage fallback;
    return installedTokenRefreshStorage().currentOr(fallback);
}

QCoro::Task<TokenRefreshOutcome> TokenRefresher::refreshTokens(ApiClient &client, qint64 generation)
{
    if (!current(generation)) {
        warn(QStringLiteral("[auth-gen] refresh 入口拒绝：会话非 active 或代次已变") + generations(generation));
        co_return TokenRefreshOutcome::superseded;
    }
    // There is no suspension between this test and setting the flag below, so two callers cannot
    // both start a flight.
    if (m_inFlight) {
        if (m_generation == generation) {
            if (!m_completer)
                co_return TokenRefreshOutcome::transient;
            // A copy of the one-shot, because finish() empties the member before it completes the
            // result.
            const OneShot<TokenRefreshOutcome> shared = *m_completer;
            co_return co_await shared;
        }
        warn(QStringLiteral("[auth-gen] refresh 单飞代次不匹配(等待者=") + QString::number(generation)
             + QStringLiteral(",在飞=") + QString::number(m_generation.value_or(-1))
             + QStringLiteral(")—— 判 superseded,不复用结果、不强退"));
        // The caller neither waits nor queues: with generation 4 in flight, a call for 5 gets
        // superseded at once, and generation 4's result stays out of the new session.
        co_return TokenRefreshOutcome::superseded;
    }
    m_inFlight = true;
    m_generation = generation;
    m_completer.emplace();
    TokenRefreshOutcome outcome = TokenRefreshOutcome::transient;
    // Every exception becomes an outcome so that finish() is reached; otherwise the flight would
    // stay marked as running and later callers of its generation would wait without end.
    try {
        outcome = co_await fly(client, generation);
    } catch (const std::exception &e) {
        warn(QStringLiteral("[auth-gen] refresh 异常(保留 token,判 transient): ") + QString::fromUtf8(e.what())
             + u'\n');
        outcome = TokenRefreshOutcome::transient;
    } catch (...) {
        warn(QStringLiteral("[auth-gen] refresh 异常(保留 token,判 transient): unknown error\n"));
        outcome = TokenRefreshOutcome::transient;
    }
    co_return finish(outcome);
}

// The state is cleared before completing, so a waiter that resumes and starts a new refresh does
// not have its flight wiped.
TokenRefreshOutcome TokenRefresher::finish(TokenRefreshOutcome outcome)
{
    m_inFlight = false;
    m_generation.reset();
    std::optional<OneShot<TokenRefreshOutcome>> completer = std::exchange(m_completer, std::nullopt);
    if (completer)
        completer->complete(outcome);
    return outcome;
}

QCoro::Task<TokenRefreshOutcome> TokenRefresher::fly(ApiClient &client, qint64 generation)
{
    const std::optional<QString> token = co_await tokenRefreshStorage().getRefreshToken();
    // No stored token is transient rather than rejected, so nothing is cleared.
    if (!token || token->isEmpty())
        co_return TokenRefreshOutcome::transient;
    // The read may have suspended for a restore, and the token it returned can belong to the next
    // session.
    if (!current(generation)) {
        warn(QStringLiteral("[auth-gen] refresh **发送前**发现会话非 active 或代次已变") + generations(generation)
             + QStringLiteral("—— 读到的很可能是新账号的 refresh token,**不发送**(发出去就会让服务端作废它,事后无法撤销)"));
        co_return TokenRefreshOutcome::superseded;
    }

    ApiRequestOptions options;
    options.body = Json{{"refresh_token", token->toStdString()}};
    // A refresh begun from within this request would wait for the very flight it belongs to, and
    // neither would end.
    options.skipAuthRefresh = true;
    options.noSharedScan = true;
    const ApiEnvelope<Json> reply = typedEnvelope<Json>(co_await client.guardDecodeFailure(
        client.request("POST", QString::fromLatin1(kTokenRefreshPath), false, std::move(options))));

    // Comes before any look at the reply, so neither a success nor a rejection meant for the old
    // session touches the stored tokens.
    if (!current(generation)) {
        warn(QStringLiteral("[auth-gen] refresh 往返期间会话非 active 或代次已变") + generations(generation)
             + QStringLiteral("—— 不消费响应、不写/清 token,判 superseded"));
        co_return TokenRefreshOutcome::superseded;
    }
    if (reply.code == 0 && reply.data) {
        const std::optional<QString> access = tokenField(*reply.data, "access_token");
        const std::optional<QString> refresh = tokenField(*reply.data, "refresh_token");
        // A success without two usable tokens would leave the session
        // unusable: keep what is stored and let the caller try again later.
        if (!access || !refresh) {
            warn(QStringLiteral("[auth-gen] refresh 异常(保留 token,判 transient): "
                                "access_token or refresh_token missing, not a text or empty\n"));
            co_return TokenRefreshOutcome::transient;
        }
        co_await tokenRefreshStorage().saveTokens(*access, *refresh);
        // Saving waits its turn in the queue, so the session may have ended meanwhile; renewed
        // would then send the caller to retry with an old token.
        if (current(generation))
            co_return TokenRefreshOutcome::renewed;
        warn(QStringLiteral("[auth-gen] refresh 写入完成后会话非 active 或代次已变") + generations(generation)
             + QStringLiteral("—— 不报 renewed,判 superseded(不让调用方拿旧会话的 token 去重试)"));
        co_return TokenRefreshOutcome::superseded;
    }
    // A code 0 without data also arrives here, is no rejection, and falls through to transient
    // with the tokens kept.
    if (isRejection(reply.code)) {
        co_await tokenRefreshStorage().clearTokens();
        // The same check after clearing keeps the old session's rejection from being used to sign
        // out the new one.
        if (current(generation))
            co_return TokenRefreshOutcome::rejected;
        warn(QStringLiteral("[auth-gen] refresh 清 token 后会话非 active 或代次已变") + generations(generation)
             + QStringLiteral("—— 不报 rejected,判 superseded(绝不用旧会话的拒绝结论去拆新会话)"));
        co_return TokenRefreshOutcome::superseded;
    }
    co_return TokenRefreshOutcome::transient;
}

} // namespace bw
