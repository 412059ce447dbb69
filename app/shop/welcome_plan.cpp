/*
 * Keeps the welcome page's plan values in step with the session's user. read() runs at
 * construction and at each session change, recomputes every value and then emits changed once. The
 * two text functions depend on their arguments alone.
 */
#include "shop/welcome_plan.h"

#include "models/state/account_session.h"
#include "models/values/format_bytes.h"

namespace bw {

QString lineReadyText(const std::optional<UserInfo> &user)
{
    if (!user)
        return QStringLiteral("正在为你准备可用线路，即将进入主界面。");
    // Both conditions must hold: a class above 0 with a blank plan name still gets the trial text
    // below.
    if (user->serviceClass > 0 && !user->planName.trimmed().isEmpty())
        return QStringLiteral("已为你开通常用线路，可正常浏览主流网站。升级更高等级套餐可解锁更多高速线路与流媒体专线。");
    return QStringLiteral("已为你开通体验线路，可正常浏览常用网站。开通正式套餐后将解锁更多高速线路与流媒体专线。");
}

QString welcomeTrafficText(const UserInfo &user, const PlanSummary &summary)
{
    // A metered plan with a total of 0 gets the fallback text instead of a zero quota.
    if (summary.trafficMetered && user.transferTotal > 0)
        return formatBytes(user.transferTotal).text();
    return QStringLiteral("请见套餐说明");
}

WelcomePlanModel::WelcomePlanModel(QObject *parent) : QObject(parent)
{
    // The session outlives every page, so the connection ends with this model.
    connect(&accountSession(), &AccountSession::changed, this, &WelcomePlanModel::read);
    read();
}

void WelcomePlanModel::read()
{
    const std::optional<UserInfo> user = accountSession().currentUser();
    m_hasUser = user.has_value();
    // Qualified with bw:: because the member of the same name, which takes no argument, hides the
    // free function here.
    m_lineReadyText = bw::lineReadyText(user);
    if (user) {
        const PlanSummary summary = accountSession().planSummaryOf(user);
        m_planLabel = summary.planLabel;
        m_expiryText = summary.remainingText;
        m_trafficText = welcomeTrafficText(*user, summary);
    } else {
        // Cleared so that the previous user's plan does not linger after signing out.
        m_planLabel.clear();
        m_expiryText.clear();
        m_trafficText.clear();
    }
    emit changed();
}

} // namespace bw
