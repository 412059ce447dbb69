#pragma once

// The session's account side: whether someone is signed in and who, the
// registration links the service offers, and the start-up answer to "do the
// stored tokens still open a session?". Every step that waits is fenced by
// the auth generation: a result of a session that is gone changes nothing.

#include "account/user_info.h"
#include "api/api_catalogs.h"
#include "api/api_envelope.h"
#include "api/api_http_client.h"
#include "api/api_meta.h"
#include "api/session_fence.h"
#include "api/value_notifier.h"
#include "models/records/app_exception.h"
#include "models/records/enums_account.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bw {

inline constexpr const char *kUserInfoPath = "/client-api/v1/user/info";
inline constexpr const char *kLoginPath = "/client-api/v1/auth/login";
inline constexpr const char *kRegisterPath = "/client-api/v1/auth/register";
inline constexpr const char *kSendVerifyPath = "/client-api/v1/auth/send-verify";
inline constexpr const char *kResetPasswordPath = "/client-api/v1/auth/reset-password";
inline constexpr auto kLastLoginEmailKey = "client_last_login_email";
// How long a new session waits for a running teardown on the session lane.
inline constexpr qint64 kTeardownLaneWaitMs = 5000;
// A lane wait up to this long is not worth a log line.
inline constexpr qint64 kLaneWaitQuietMs = 200;
// A pre-login probe younger than this is not repeated.
inline constexpr qint64 kPreLoginProbeGapMs = 30000;

// The service's user record could not be read.
class UserInfoUnreadable final : public AppException
{
public:
    explicit UserInfoUnreadable(QString detail) : m_detail(std::move(detail)) {}
    QString toString() const override { return QStringLiteral("UserInfoUnreadable: ") + m_detail; }

private:
    QString m_detail;
};

// Every value handed to it reaches every listener, repeats included.
template <typename T>
class BroadcastStream final
{
public:
    int listen(std::function<void(const T &)> listener)
    {
        m_listeners.append({m_nextId, std::move(listener)});
        return m_nextId++;
    }
    void unlisten(int id)
    {
        m_listeners.removeIf([id](const auto &entry) { return entry.first == id; });
    }
    void add(const T &value)
    {
        const auto listeners = m_listeners;
        for (const auto &entry : listeners)
            entry.second(value);
    }

private:
    int m_nextId = 0;
    QList<std::pair<int, std::function<void(const T &)>>> m_listeners;
};

// The slot a new session holds on the session lane from its opening until
// its credentials are written; the teardown queued behind it waits.
struct SessionLaneTicket
{
    LaneLink link;
    qint64 generation = 0;
    // Releasing twice does nothing.
    void release() { completeIfPending(link); }
};

// The local answer of a session that could not be opened or was lost:
// -4 while a teardown step may still run (stuckText, else the restart text),
// else -3 when the session changed, else -2.
ApiEnvelope<Json> sessionFailureEnvelope(bool sessionChanged, const QString &text,
                                         const std::optional<QString> &stuckText = std::nullopt);

// True when both session tokens are stored, after the one-time restore from
// the credential blob when they are not.
QCoro::Task<bool> hasSessionTokens();

class AuthService final
{
public:
    static constexpr qint64 kStatusRefreshGapMs = 60000;

    // The installed service, else the process-wide one.
    static AuthService &instance();

    AuthService();
    AuthService(const AuthService &) = delete;
    AuthService &operator=(const AuthService &) = delete;

    ValueNotifier<AuthState> &authState() { return m_authState; }
    BroadcastStream<AuthState> &authStateStream() { return m_authStateStream; }
    ValueNotifier<std::optional<UserInfo>> &currentUser() { return m_currentUser; }
    const QList<RegisterUrl> &registerUrls() const { return m_registerUrls; }

    // Stores the state and announces it on the stream, repeats included.
    void setAuthState(AuthState state);
    // Replaces the current user and republishes the unavailable reason; a
    // changed plan status of a signed-in account refreshes the account (at
    // most once a minute).
    void setCurrentUser(std::optional<UserInfo> user);
    // Forgets the status-refresh throttle (sign-out).
    void resetStatusRefresh() { m_lastStatusRefreshAt.reset(); }

    // The authoritative start-up check against the service. Throws
    // UserInfoUnreadable when the service's record cannot be read.
    QCoro::Task<AuthInitResult> init();
    // The fast start: the cached user, without any request. True when the
    // state was set (silently) to authenticated.
    QCoro::Task<bool> restoreFromCache();
    // Takes the cached user and register links while generation is current.
    QCoro::Task<> restoreCachedUser(qint64 generation);

    // One fetch per generation at a time; true when a fresh record was
    // adopted for the current session.
    QCoro::Task<bool> fetchUserInfo();
    // The fetch itself: adopts the record only while the session at
    // generation is still the current one.
    QCoro::Task<bool> fetchUserInfoFor(qint64 generation);
    // Merges a heartbeat reply's account fields into the current user.
    void applyHeartbeatUserFields(const Json &data);

    // Takes a reply meta's register links, when it carries any.
    void adoptRegisterUrls(const std::optional<ApiMeta> &meta);
    // Starts, without waiting, the write of the user record to the cache;
    // it is written only while the session at generation is current.
    void persistUserInfoCache(const Json &data, qint64 generation);

    // The rejection of a refused token refresh tears down the session of the
    // rejected request, never a newer one.
    void installAuthRejectedHandler();

    // Signs in. Code 0: the session is open and the state authenticated;
    // other codes carry a user text. A cancellation through the token is
    // thrown to the caller.
    QCoro::Task<ApiEnvelope<Json>> login(QString email, QString password,
                                         std::shared_ptr<ApiCancelToken> cancelToken = nullptr,
                                         QString twoStepCode = QString());
    // Registers and signs in ("register" is a reserved word here).
    QCoro::Task<ApiEnvelope<Json>> registerAccount(QString email, QString emailCode, QString inviteCode,
                                                   QString password);
    QCoro::Task<ApiEnvelope<Json>> sendVerifyCode(QString email, QString type = QStringLiteral("register"));
    QCoro::Task<ApiEnvelope<Json>> resetPassword(QString email, QString emailCode, QString newPassword);

    // True when a new session may be opened now: no teardown is stuck and
    // the lane drained within its bound.
    QCoro::Task<bool> waitForTeardownLane(QString reason);
    // Waits (within the lane bound in total) until nobody queued on the
    // lane is still running, then answers the guard.
    QCoro::Task<bool> awaitLaneDrained(std::function<bool()> guard);
    // Takes a lane slot and opens the session under a new generation; none
    // when the lane did not drain or a teardown is stuck.
    QCoro::Task<std::optional<SessionLaneTicket>> openSessionLane(QString reason);
    // Stores the tokens of a sign-in reply when it carries both.
    QCoro::Task<> applyLoginTokens(Json data);
    void saveLastLoginEmail(const QString &email);
    // The working domain after a probe of the wide host list (at most one
    // probe per kPreLoginProbeGapMs), or none when no host answered.
    QCoro::Task<std::optional<QString>> preLoginWideProbe();

    // Signs out: the ordered teardown of the session, joined when one of this
    // generation already runs; completes when the teardown does.
    QCoro::Task<> logout();

    // The lane that sign-in shares with the destructive teardown.
    LaneLink appendSessionLaneLink() { return sessionFence().appendLaneLink(); }
    // Set once a teardown step overran its bound; no new session opens then.
    bool teardownStuck() const { return m_teardownStuck; }
    void markTeardownStuck() { m_teardownStuck = true; }

private:
    QCoro::Task<> writeUserInfoCache(Json data, qint64 generation);
    QCoro::Task<> runUserInfoFetch(OneShot<bool> slot, qint64 generation);
    struct SignInTexts;
    QCoro::Task<ApiEnvelope<Json>> openSignedInSession(ApiEnvelope<Json> reply, QString email,
                                                       SignInTexts texts);

    struct PendingFetch
    {
        OneShot<bool> result;
        qint64 generation = 0;
    };

    ValueNotifier<AuthState> m_authState{AuthState::unknown};
    BroadcastStream<AuthState> m_authStateStream;
    ValueNotifier<std::optional<UserInfo>> m_currentUser;
    QList<RegisterUrl> m_registerUrls;
    std::optional<qint64> m_lastStatusRefreshAt;
    std::optional<PendingFetch> m_userInfoFetchInFlight;
    bool m_teardownStuck = false;
    std::optional<qint64> m_lastPreLoginProbeAt;
};

inline Replaceable<AuthService *> &installedAuthService()
{
    return processWideSlot<AuthService *>();
}

} // namespace bw
