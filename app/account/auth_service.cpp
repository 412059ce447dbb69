/*
 * Keeps the sign-in state, the current user and the register links, filled from the service or
 * from the local cache. The start-up checks and the user fetch note the auth generation, wait, and
 * compare it again before changing anything, so a reply for an ended session is dropped. A fetched
 * record is parsed, made the current user and queued for the cache, and then the reply's register
 * links are adopted. Cache writes go through one serialized queue, where a user record is checked
 * against the generation once more at its turn.
 */
#include "account/auth_service.h"

#include "account/account_refresh.h"
#include "account/secure_storage.h"
#include "account/session_activation.h"
#include "api/api_client.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"

namespace bw {

namespace {

QString n(qint64 value)
{
    return QString::number(value);
}

// "(发起=<g>,现=<current>)"
QString generations(qint64 generation)
{
    return QStringLiteral("(发起=") + n(generation) + QStringLiteral(",现=") + n(sessionFence().authGeneration())
           + u')';
}

bool isCurrent(qint64 generation)
{
    return sessionFence().isSessionCurrent(generation);
}

bool isAuthRejectionCode(int code)
{
    return code == 401 || code == 403 || code == 1001 || code == 1002 || code == 1003 || code == 1004;
}

// Kept out of the rejection codes above because init also publishes a reason for it.
constexpr int kAccountDisabledCode = 1005;

// Throws before anything has been stored, so an unreadable record leaves the current user and the
// cache alone. init lets the exception through to its caller; runUserInfoFetch logs it and answers
// false.
UserInfo readUserInfo(const Json &data)
{
    Expected<UserInfo, JsonError> user = fromJson<UserInfo>(data);
    if (!user)
        throw UserInfoUnreadable(user.error().text());
    return std::move(user).value();
}

// The stored register links; anything unreadable reads as none.
QList<RegisterUrl> cachedRegisterUrls()
{
    const std::optional<QString> text = preferences().getString(QString::fromLatin1(kRegisterUrlsKey));
    QString error;
    const std::optional<QList<RegisterUrl>> links = registerUrlsFromText(text.value_or(QString()), &error);
    if (links)
        return *links;
    warn(QStringLiteral("[auth] _restoreCachedUser: getRegisterUrls parse failed (keep empty): ") + error);
    return {};
}

} // namespace

QCoro::Task<bool> hasSessionTokens()
{
    // A sign-out that could not verify its token clear still showed the
    // signed-out state: whatever it left must not open the session again.
    if (credentialWipePending()) {
        const bool cleared = co_await SecureStorage::clearTokens();
        warn(QStringLiteral("[auth] pending credential wipe from an earlier sign-out: stored tokens are not used (clear ")
             + (cleared ? QStringLiteral("verified now)") : QStringLiteral("still unverified; retried next start)")));
        // False even when the clear was just verified: this start counts as signed out either way.
        co_return false;
    }
    const auto stored = [] {
        return sessionTokenStore().read(QString::fromLatin1(kAccessTokenKey)).has_value()
               && sessionTokenStore().read(QString::fromLatin1(kRefreshTokenKey)).has_value();
    };
    if (stored())
        co_return true;
    if (!sessionTokenRestoreState().blobRestoreAttempted)
        co_await sessionTokenRestore().restoreOnce();
    // The store is read again after the restore, and one token without the other still answers
    // false.
    co_return stored();
}

AuthService &AuthService::instance()
{
    static AuthService service;
    return installedAuthService().currentOr(service);
}

// The source looks up instance() on each call instead of capturing this, so it follows a service
// installed later.
AuthService::AuthService()
{
    // The update parameters leave the controller address out while signed in.
    setAuthStateSource([] { return AuthService::instance().authState().value(); });
}

void AuthService::setAuthState(AuthState state)
{
    m_authState.set(state);
    m_authStateStream.add(state);
}

void AuthService::setCurrentUser(std::optional<UserInfo> user)
{
    // Copied before the set below, which would otherwise leave nothing to compare the new status
    // with.
    const std::optional<UserInfo> previous = m_currentUser.value();
    m_currentUser.set(user);
    AccountStatusGate::instance().setUnavailableReason(user ? accountUnavailableReason(*user) : std::nullopt);
    // The unavailable reason is already updated at this point; only the refresh is conditional. A
    // first user, a cleared user, or a record that arrives before the state is authenticated
    // starts none.
    if (!user || !previous || m_authState.value() != AuthState::authenticated
        || !accountStatusChanged(*previous, *user))
        return;
    const qint64 now = clock().nowMs();
    // With a refresh at 100000 ms, a change at 159999 is skipped and one at 160000 refreshes
    // again. A skipped change is not made up for later, though the user itself has been replaced.
    if (m_lastStatusRefreshAt && now - *m_lastStatusRefreshAt < kStatusRefreshGapMs)
        return;
    // Stamped before the refresh starts, so a status change arriving while it runs falls under the
    // throttle instead of starting another.
    m_lastStatusRefreshAt = now;
    (void)AccountRefresh::instance().refresh(AccountRefreshReason::purchaseSuccess, true, true);
}

void AuthService::installAuthRejectedHandler()
{
    apiClient().setOnAuthRejected([](qint64 generation) { sessionFence().dropLateForcedLogout(generation); });
}

QCoro::Task<AuthInitResult> AuthService::init()
{
    installAuthRejectedHandler();
    const qint64 g = sessionFence().authGeneration();
    const bool tokens = co_await hasSessionTokens();
    // Only the number is compared here, because no session has been activated for g yet; after the
    // activation below, isCurrent is asked instead.
    if (sessionFence().authGeneration() != g) {
        warn(QStringLiteral("[auth-gen] init 读 token 期间代次已变") + generations(g)
             + QStringLiteral("—— 丢弃本次校验,不改 auth 状态"));
        co_return AuthInitResult::superseded;
    }
    if (!tokens) {
        markSessionInactive(g, QStringLiteral("init:no-tokens"));
        setAuthState(AuthState::unauthenticated);
        co_return AuthInitResult::noTokens;
    }
    if (!activateStoredSession(g, QStringLiteral("init:stored-tokens")))
        co_return AuthInitResult::superseded;

    const ApiEnvelope<Json> reply = co_await apiClient().getJson(QString::fromLatin1(kUserInfoPath));
    if (reply.code == 0 && reply.data) {
        if (!isCurrent(g)) {
            warn(QStringLiteral("[auth-gen] init 往返期间代次已变") + generations(g)
                 + QStringLiteral("—— **丢弃这次校验结果**,不把旧会话的资料/状态写回当前会话"));
            co_return AuthInitResult::superseded;
        }
        // The user is set before the state, so whoever reacts to authenticated already finds the
        // user in place.
        const UserInfo user = readUserInfo(*reply.data);
        setCurrentUser(user);
        persistUserInfoCache(toJson(user), g);
        adoptRegisterUrls(reply.meta);
        setAuthState(AuthState::authenticated);
        co_return AuthInitResult::authenticated;
    }
    if (!isCurrent(g)) {
        warn(QStringLiteral("[auth-gen] init 失败结果属于已作废会话") + generations(g)
             + QStringLiteral("—— 不改 auth 状态"));
        co_return AuthInitResult::superseded;
    }
    if (isAuthRejectionCode(reply.code)) {
        markSessionInactive(g, QStringLiteral("init:auth-rejected"));
        setAuthState(AuthState::unauthenticated);
        co_return AuthInitResult::rejected;
    }
    if (reply.code == kAccountDisabledCode) {
        // The reason goes to the gate before the state changes, so it is there when listeners hear
        // of unauthenticated.
        AccountStatusGate::instance().setUnavailableReason(BlockReason::disabled);
        setAuthState(AuthState::unauthenticated);
        co_return AuthInitResult::rejected;
    }
    // Reached by every other failure, such as code 500 or code 0 without data. These do not show
    // that the tokens are bad, so the session stays active and the cached user stands in.
    co_await restoreCachedUser(g);
    if (!isCurrent(g)) {
        warn(QStringLiteral("[auth-gen] init 缓存恢复期间代次已变") + generations(g)
             + QStringLiteral("—— 不置 authenticated"));
        co_return AuthInitResult::superseded;
    }
    // With no user at all the state stays as it was; the answer is networkError in both cases.
    if (m_currentUser.value())
        setAuthState(AuthState::authenticated);
    co_return AuthInitResult::networkError;
}

QCoro::Task<bool> AuthService::restoreFromCache()
{
    installAuthRejectedHandler();
    const qint64 g = sessionFence().authGeneration();
    const bool tokens = co_await hasSessionTokens();
    if (sessionFence().authGeneration() != g)
        co_return false;
    if (!tokens) {
        // Unlike init, this path does not announce unauthenticated; the caller only learns that
        // the fast start is not possible.
        markSessionInactive(g, QStringLiteral("fast-start:no-tokens"));
        co_return false;
    }
    if (!activateStoredSession(g, QStringLiteral("fast-start:cache")))
        co_return false;
    co_await restoreCachedUser(g);
    if (!isCurrent(g)) {
        warn(QStringLiteral("[auth-gen] restoreFromCache 期间代次已变") + generations(g)
             + QStringLiteral("—— 放弃快启缓存恢复"));
        co_return false;
    }
    // Tokens alone are not enough for a fast start: without a user there would be nobody to show.
    if (!m_currentUser.value())
        co_return false;
    // The background check that follows announces the state.
    m_authState.set(AuthState::authenticated);
    co_return true;
}

QCoro::Task<> AuthService::restoreCachedUser(qint64 generation)
{
    if (const std::optional<Json> cached = SecureStorage::getUserInfo()) {
        if (!cachedUserSuperseded(generation)) {
            Expected<UserInfo, JsonError> user = fromJson<UserInfo>(*cached);
            if (user)
                setCurrentUser(std::move(user).value());
        }
    }
    const QList<RegisterUrl> links = cachedRegisterUrls();
    // An empty list does not replace links already held. The generation is asked again because
    // setCurrentUser above runs listeners.
    if (!links.isEmpty() && !cachedUserSuperseded(generation))
        m_registerUrls = links;
    co_return;
}

QCoro::Task<bool> AuthService::fetchUserInfo()
{
    const qint64 g = sessionFence().authGeneration();
    if (!isCurrent(g)) {
        warn(QStringLiteral("[auth-gen] fetchUserInfo skipped: generation ") + n(g)
             + QStringLiteral(" has no active session"));
        co_return false;
    }
    if (m_userInfoFetchInFlight && m_userInfoFetchInFlight->generation == g) {
        // Copied, because the member can be reset or replaced while this caller waits. Two callers
        // at generation 7 share one request; a caller at generation 8 starts its own.
        const OneShot<bool> pending = m_userInfoFetchInFlight->result;
        co_return co_await pending;
    }
    const OneShot<bool> slot;
    // Stored before the run starts: a run that finishes at once clears this member itself, and
    // storing it afterwards would leave a finished fetch for later callers to join.
    m_userInfoFetchInFlight = PendingFetch{slot, g};
    (void)runUserInfoFetch(slot, g); // runs on; the slot carries its answer
    co_return co_await slot;
}

QCoro::Task<> AuthService::runUserInfoFetch(OneShot<bool> slot, qint64 generation)
{
    bool adopted = false;
    try {
        adopted = co_await fetchUserInfoFor(generation);
    } catch (...) {
        warn(QStringLiteral("[auth] fetchUserInfo failed: ") + exceptionText(std::current_exception()));
    }
    // Completed after a failure too, since every joined caller waits on this slot.
    slot.complete(adopted);
    // A newer generation may have put its own fetch here meanwhile; a late finisher must not clear
    // that one.
    if (m_userInfoFetchInFlight && m_userInfoFetchInFlight->result.sameAs(slot))
        m_userInfoFetchInFlight.reset();
}

QCoro::Task<bool> AuthService::fetchUserInfoFor(qint64 generation)
{
    const ApiEnvelope<Json> reply = co_await apiClient().getJson(QString::fromLatin1(kUserInfoPath));
    if (reply.code != 0 || !reply.data)
        co_return false;
    if (!isCurrent(generation)) {
        warn(QStringLiteral("[auth-gen] userInfo 往返期间代次已变") + generations(generation)
             + QStringLiteral("—— **丢弃这份资料**,不写入新会话"));
        co_return false;
    }
    const UserInfo user = readUserInfo(*reply.data);
    setCurrentUser(user);
    persistUserInfoCache(toJson(user), generation);
    adoptRegisterUrls(reply.meta);
    co_return true;
}

void AuthService::applyHeartbeatUserFields(const Json &data)
{
    try {
        // Nothing here waits, so the one check of the generation covers both the merge and the
        // set.
        const qint64 g = sessionFence().authGeneration();
        const std::optional<UserInfo> current = m_currentUser.value();
        if (!isCurrent(g) || !current)
            return;
        const std::optional<UserInfo> merged = mergedHeartbeatUserFields(*current, data);
        if (!merged)
            return;
        setCurrentUser(*merged);
        persistUserInfoCache(toJson(*merged), g);
    } catch (...) {
        // A heartbeat that cannot be merged leaves the user as it was.
    }
}

void AuthService::adoptRegisterUrls(const std::optional<ApiMeta> &meta)
{
    // A reply without links, or with an empty list, keeps the ones already known.
    if (!meta || !meta->registerUrls || meta->registerUrls->isEmpty())
        return;
    m_registerUrls = *meta->registerUrls;
    // The queued write may run later, so it takes its own copy of the list as it is now.
    const QList<RegisterUrl> links = m_registerUrls;
    (void)runSerializedPrefsWrite<void>([links](PrefsWriteContext) -> QCoro::Task<> {
        (void)SecureStorage::saveRegisterUrls(links);
        co_return;
    });
}

void AuthService::persistUserInfoCache(const Json &data, qint64 generation)
{
    (void)writeUserInfoCache(data, generation);
}

QCoro::Task<> AuthService::writeUserInfoCache(Json data, qint64 generation)
{
    const auto skipped = [generation] {
        warn(QStringLiteral("[auth-gen] 跳过用户资料缓存写入") + generations(generation)
             + QStringLiteral("—— 属于已作废会话"));
    };
    if (!isCurrent(generation)) {
        skipped();
        co_return;
    }
    // Checked again when the write's turn comes: a sign-out's wipe queued
    // ahead of it must not be followed by the old account's record.
    const IoResult written = co_await runSerializedPrefsWrite<IoResult>(
        [data = std::move(data), generation, skipped](PrefsWriteContext) -> QCoro::Task<IoResult> {
            if (!isCurrent(generation)) {
                skipped();
                // Reported as success so that a deliberate skip is not logged below as a failed
                // write.
                co_return IoResult::success();
            }
            co_return SecureStorage::saveUserInfo(data);
        });
    if (!written)
        warn(QStringLiteral("[auth] 用户资料缓存写入失败(不影响本次登录,仅下次快启少一份缓存): ") + written.error
             + u'\n');
}

} // namespace bw
