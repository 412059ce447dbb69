#include "models/state/account_session.h"

#include "models/records/app_log.h"

#include <QSet>

namespace bw {
namespace {

class NobodySignedIn final : public AccountSession
{
public:
    AuthState authState() const override { return AuthState::unauthenticated; }
    std::optional<UserInfo> currentUser() const override { return std::nullopt; }
    // Without the session nothing is known of the plan's traffic, so nothing
    // counts as metered.
    PlanSummary planSummaryOf(const std::optional<UserInfo> &user) const override
    {
        PlanSummary s;
        s.lineLabel = user && isEnterprisePlanType(user->planType) ? QStringLiteral("企业线路")
                                                                   : QStringLiteral("个人线路");
        return s;
    }
    QCoro::Task<std::optional<QString>> logout() override
    {
        appLog(QStringLiteral("[auth] logout ignored: no session attached"), LogLevel::warning);
        co_return std::nullopt;
    }
};

AccountSession *&installedSession()
{
    static AccountSession *s = nullptr;
    return s;
}

} // namespace

bool isEnterprisePlanType(const QString &planType)
{
    static const QSet<QString> enterprise = {QStringLiteral("EF"), QStringLiteral("ES"), QStringLiteral("EL"),
                                             QStringLiteral("CP"), QStringLiteral("CI"), QStringLiteral("CO")};
    return enterprise.contains(planType);
}

AccountSession &accountSession()
{
    static NobodySignedIn fallback;
    AccountSession *s = installedSession();
    return s != nullptr ? *s : fallback;
}

void setAccountSession(AccountSession *session)
{
    installedSession() = session;
}

} // namespace bw
