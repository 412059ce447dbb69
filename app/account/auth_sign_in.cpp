// The account operations that run without a session: sign-in, registration,
// the e-mail code and the password reset. Opening a session shares the
// session lane with the destructive teardown, so a sign-in never overlaps a
// sign-out of the previous account, and every step after the opening checks
// that the session it opened is still the current one.

#include "account/account_refresh.h"
#include "account/account_scope_switch.h"
#include "account/auth_service.h"
#include "account/secure_storage.h"
#include "account/session_hooks.h"
#include "api/api_client.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "storage/vault/handoff_store.h"

namespace bw {

namespace {

const QString kStuckText = QStringLiteral("上一次退出尚未完全结束。请重启应用后再登录。");
const QString kLaneBusyText = QStringLiteral("上一个账号仍在退出,请稍后重试");
const QString kSessionChangedText = QStringLiteral("账号状态已变化,请重新登录");
const QString kRegisteredNoSessionText = QStringLiteral("注册已完成,但本机会话未能建立。请直接用该邮箱登录。");
const QString kRegisteredStuckText = QStringLiteral("注册已完成,但上一次退出尚未完全结束。请重启应用后直接用该邮箱登录。");
const QString kLoginNoCredentialsText = QStringLiteral("登录未完成：服务器没有返回有效的登录凭据，请重试");

ApiEnvelope<Json> failureEnvelope(bool stuck, bool sessionChanged, const QString &text,
                                  const std::optional<QString> &stuckText)
{
    ApiEnvelope<Json> out;
    if (stuck) {
        out.code = -4;
        out.message = stuckText.value_or(kStuckText);
    } else {
        out.code = sessionChanged ? -3 : -2;
        out.message = text;
    }
    return out;
}

ApiEnvelope<Json> localFailure(const QString &text)
{
    ApiEnvelope<Json> out;
    out.code = -1;
    out.message = text;
    return out;
}

bool nonEmptyText(const Json &data, const char *key)
{
    const auto it = data.find(key);
    return it != data.end() && it->is_string() && !it->get<std::string>().empty();
}

// A sign-in answer opens a session only with both credentials in it.
bool carriesCredentials(const std::optional<Json> &data)
{
    return data && data->is_object() && nonEmptyText(*data, "access_token") && nonEmptyText(*data, "refresh_token");
}

// Waits for whoever is last on the lane, again when someone queued behind
// them meanwhile; false when the lane bound ran out first.
QCoro::Task<bool> waitForLaneTail()
{
    const qint64 started = clock().monotonicMs();
    for (;;) {
        const SettleSignal tail = sessionFence().laneTail();
        const qint64 left = kTeardownLaneWaitMs - (clock().monotonicMs() - started);
        if (left <= 0)
            co_return false;
        if (!co_await tail.settledWithin(left))
            co_return false;
        if (sessionFence().laneTail().sameAs(tail))
            co_return true;
    }
}

} // namespace

// The texts one operation answers with when its session cannot be opened or kept.
struct AuthService::SignInTexts
{
    QString reason;
    QString openFailed;
    std::optional<QString> openFailedStuck;
    QString changed;
    std::optional<QString> changedStuck;
    QString lateChanged;
    QString lateWarning;
};

ApiEnvelope<Json> sessionFailureEnvelope(bool sessionChanged, const QString &text,
                                         const std::optional<QString> &stuckText)
{
    return failureEnvelope(AuthService::instance().teardownStuck(), sessionChanged, text, stuckText);
}

QCoro::Task<bool> AuthService::awaitLaneDrained(std::function<bool()> guard)
{
    if (!co_await waitForLaneTail())
        co_return false;
    co_return guard();
}

QCoro::Task<bool> AuthService::waitForTeardownLane(QString reason)
{
    const qint64 started = clock().monotonicMs();
    const QString head = QStringLiteral("[auth] ") + reason + QStringLiteral("(POST 前): ");
    if (m_teardownStuck) {
        warn(head + QStringLiteral("上一条账号清理有步骤超时且仍可能在后台运行 —— **拒绝在同一进程建立新会话**,请重启应用"));
        co_return false;
    }
    std::optional<bool> drained;
    QString error;
    try {
        drained = co_await awaitLaneDrained([this] { return !m_teardownStuck; });
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    if (!drained) {
        warn(head + QStringLiteral("等待 teardown 时异常 —— **放弃本次**: ") + error + u'\n');
        co_return false;
    }
    if (!*drained) {
        warn(head + QStringLiteral("等待 teardown 超过 ") + QString::number(kTeardownLaneWaitMs / 1000)
             + QStringLiteral("s —— **放弃本次**"));
        co_return false;
    }
    const qint64 waited = clock().monotonicMs() - started;
    if (waited > kLaneWaitQuietMs)
        appLog(head + QStringLiteral("等销毁车道排空用了 ") + QString::number(waited) + QStringLiteral("ms(未超时,继续)"));
    co_return true;
}

QCoro::Task<std::optional<SessionLaneTicket>> AuthService::openSessionLane(QString reason)
{
    if (!co_await waitForLaneTail())
        co_return std::nullopt;
    // No wait between this check and taking the slot: a teardown that gets
    // stuck later queues behind the ticket.
    if (m_teardownStuck)
        co_return std::nullopt;
    SessionLaneTicket ticket;
    ticket.link = sessionFence().appendLaneLink();
    try {
        const QString opening = reason + QStringLiteral("-success");
        sessionFence().bumpAuthGeneration(opening);
        sessionFence().setSessionPhase(priv::AuthSessionPhase::active);
        ticket.generation = sessionFence().authGeneration();
        appLog(QStringLiteral("[auth-gen] session active at generation ") + QString::number(ticket.generation)
               + QStringLiteral(" (") + opening + u')');
        handoffStore().markHandoffMutationAuth(QStringLiteral("auth:establish:") + reason);
        AccountRefresh::instance().resetAccountRefresh();
        accountSessionHooks().resetShopDataForAuthBoundary();
    } catch (...) {
        ticket.release();
        throw;
    }
    co_return ticket;
}

QCoro::Task<> AuthService::applyLoginTokens(Json data)
{
    if (!data.is_object())
        co_return;
    const auto access = data.find("access_token");
    const auto refresh = data.find("refresh_token");
    if (access == data.end() || refresh == data.end() || !access->is_string() || !refresh->is_string())
        co_return;
    co_await SecureStorage::saveTokens(fromStd(access->get<std::string>()), fromStd(refresh->get<std::string>()));
    // The new session's tokens replace whatever an unverified wipe left.
    clearCredentialWipePending();
}

void AuthService::saveLastLoginEmail(const QString &email)
{
    if (!preferences().setString(QString::fromLatin1(kLastLoginEmailKey), email))
        warn(QStringLiteral("[auth] 保存上次登录邮箱失败(不影响本次登录)"));
}

QCoro::Task<ApiEnvelope<Json>> AuthService::login(QString email, QString password,
                                                  std::shared_ptr<ApiCancelToken> cancelToken, QString twoStepCode)
{
    Json body = {{"email", toStd(email)}, {"password", toStd(password)}};
    if (!twoStepCode.isEmpty())
        body["ga_code"] = toStd(twoStepCode);
    SignInTexts texts;
    texts.reason = QStringLiteral("login");
    texts.openFailed = kLaneBusyText;
    texts.changed = kSessionChangedText;
    texts.lateChanged = kSessionChangedText;
    texts.lateWarning = QStringLiteral(
        "[auth] login: 代次在登录窗口内已变 —— **不置 authenticated**,且**不返回成功**(返回原始 success 会让登录页只看 "
        "isSuccess 就进首页 = UI 显示已登录但会话已被拆掉)");

    if (!co_await waitForTeardownLane(texts.reason))
        co_return failureEnvelope(m_teardownStuck, false, kLaneBusyText, std::nullopt);
    ApiPostOptions post;
    post.requiresAuth = false;
    post.priority = QStringLiteral("user");
    post.cancelToken = std::move(cancelToken);
    ApiEnvelope<Json> reply = co_await apiClient().postJson(QString::fromLatin1(kLoginPath), std::move(body), post);
    if (reply.code != 0)
        co_return reply;
    // A success that hands over no usable credentials is no sign-in: the
    // page would enter the home screen with nothing to authorise it.
    if (!carriesCredentials(reply.data)) {
        warn(QStringLiteral("[auth] login: 成功应答缺少有效凭据 —— 不建立会话"));
        co_return localFailure(kLoginNoCredentialsText);
    }
    co_return co_await openSignedInSession(std::move(reply), std::move(email), texts);
}

QCoro::Task<ApiEnvelope<Json>> AuthService::registerAccount(QString email, QString emailCode, QString inviteCode,
                                                            QString password)
{
    Json body = {{"email", toStd(email)},
                 {"password", toStd(password)},
                 {"invite_code", toStd(inviteCode)},
                 {"email_code", toStd(emailCode)}};
    SignInTexts texts;
    texts.reason = QStringLiteral("register");
    texts.openFailed = kRegisteredNoSessionText;
    texts.openFailedStuck = kRegisteredStuckText;
    texts.changed = kRegisteredNoSessionText;
    texts.lateChanged = kRegisteredNoSessionText;
    texts.lateWarning = QStringLiteral(
        "[auth] register: 代次在注册窗口内已变 —— **不置 authenticated**,且**不返回成功**(返回原始 success 会让注册页只看 "
        "isSuccess 就进首页 = UI 显示已登录但会话已被拆掉)");

    if (!co_await waitForTeardownLane(texts.reason))
        co_return failureEnvelope(m_teardownStuck, false, kLaneBusyText, std::nullopt);
    ApiPostOptions post;
    post.requiresAuth = false;
    ApiEnvelope<Json> reply = co_await apiClient().postJson(QString::fromLatin1(kRegisterPath), std::move(body), post);
    if (reply.code != 0)
        co_return reply;
    // A success that hands over no usable credentials is no sign-in: the
    // page would enter the home screen with nothing to authorise it.
    if (!carriesCredentials(reply.data)) {
        warn(QStringLiteral("[auth] register: 成功应答缺少有效凭据 —— 不建立会话"));
        co_return localFailure(kRegisteredNoSessionText);
    }
    co_return co_await openSignedInSession(std::move(reply), std::move(email), texts);
}

QCoro::Task<ApiEnvelope<Json>> AuthService::openSignedInSession(ApiEnvelope<Json> reply, QString email,
                                                                SignInTexts t)
{
    const std::optional<QString> previousEmail =
        preferences().getString(QString::fromLatin1(kLastLoginEmailKey));
    std::optional<SessionLaneTicket> opened = co_await openSessionLane(t.reason);
    if (!opened)
        co_return failureEnvelope(m_teardownStuck, false, t.openFailed, t.openFailedStuck);
    SessionLaneTicket ticket = *opened;
    const qint64 g = ticket.generation;
    const auto lost = [&] { return failureEnvelope(m_teardownStuck, true, t.changed, t.changedStuck); };

    std::optional<QCoro::Task<bool>> fetch;
    try {
        co_await applyLoginTokens(*reply.data);
        if (!sessionFence().isSessionCurrent(g)) {
            ticket.release();
            co_return lost();
        }
        co_await replayAccountScopeSwitch(email, previousEmail);
        if (!sessionFence().isSessionCurrent(g)) {
            ticket.release();
            co_return lost();
        }
        saveLastLoginEmail(email);
        if (!sessionFence().isSessionCurrent(g)) {
            ticket.release();
            co_return lost();
        }
        fetch.emplace(fetchUserInfo());
    } catch (...) {
        ticket.release();
        throw;
    }
    // Released before the wait: a teardown that the fetch itself sets off
    // must be able to take the lane.
    ticket.release();
    (void)co_await std::move(*fetch);
    if (!sessionFence().isSessionCurrent(g)) {
        warn(t.lateWarning);
        co_return failureEnvelope(m_teardownStuck, true, t.lateChanged, std::nullopt);
    }
    setAuthState(AuthState::authenticated);
    co_return reply;
}

QCoro::Task<ApiEnvelope<Json>> AuthService::sendVerifyCode(QString email, QString type)
{
    ApiPostOptions post;
    post.requiresAuth = false;
    co_return co_await apiClient().postJson(QString::fromLatin1(kSendVerifyPath),
                                            Json{{"email", toStd(email)}, {"type", toStd(type)}}, post);
}

QCoro::Task<ApiEnvelope<Json>> AuthService::resetPassword(QString email, QString emailCode, QString newPassword)
{
    ApiPostOptions post;
    post.requiresAuth = false;
    co_return co_await apiClient().postJson(
        QString::fromLatin1(kResetPasswordPath),
        Json{{"email", toStd(email)}, {"email_code", toStd(emailCode)}, {"new_password", toStd(newPassword)}}, post);
}

QCoro::Task<std::optional<QString>> AuthService::preLoginWideProbe()
{
    const qint64 now = clock().monotonicMs();
    if (m_lastPreLoginProbeAt && now - *m_lastPreLoginProbeAt < kPreLoginProbeGapMs)
        co_return apiClient().workingDomain();
    m_lastPreLoginProbeAt = now;
    const std::optional<QString> found = co_await apiClient().resolveWorkingDomain(true);
    if (found) {
        apiClient().useWorkingDomain(*found);
        apiClient().resetBreaker();
    }
    co_return found;
}

} // namespace bw
