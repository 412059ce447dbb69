/*
 * Builds the invitation page once from the signed-in user: the constructor picks the page body,
 * and the links, the copied text and the notices all follow from it. The list of registration
 * addresses comes from the auth service, and the default link's host from the support web site.
 * The links on the page and those in the copied text come from the same function, so they cannot
 * differ.
 */
#include "account/invitation_page_model.h"

#include "account/auth_service.h"
#include "models/state/account_session.h"
#include "models/state/global_state.h"
#include "platform/clipboard.h"
#include "shell/startup_failure_report.h"

#include <QUrl>
#include <QVariantMap>

#include <cmath>

namespace bw {

namespace {

// Appended as is, also to an address that already holds a query: the site's
// links are built that way.
QString linkWithCode(const QString &url, const QString &code)
{
    return url + QStringLiteral("?code=") + code;
}

QString defaultLink(const QString &host, const QString &code)
{
    return QStringLiteral("https://") + host + QStringLiteral("/auth/register?code=") + code;
}

} // namespace

QList<InviteLink> inviteLinks(const QString &code, const QList<RegisterUrl> &urls, const QString &registrationHost)
{
    if (urls.isEmpty())
        return {{QStringLiteral("注册链接"), defaultLink(registrationHost, code)}};
    if (urls.size() == 1)
        return {{urls.front().label, linkWithCode(urls.front().url, code)}};
    // Entries between the first and the last are dropped: of three addresses the second appears
    // nowhere.
    return {{QStringLiteral("主链接（") + urls.front().label + QStringLiteral("）"), linkWithCode(urls.front().url, code)},
            {QStringLiteral("备用链接（") + urls.back().label + QStringLiteral("）"), linkWithCode(urls.back().url, code)}};
}

QString invitationText(const QString &code, const QList<RegisterUrl> &urls, const QString &registrationHost)
{
    QStringList lines{QStringLiteral("我的邀请注册链接（请复制到浏览器地址栏打开）："), QString()};
    const QList<InviteLink> links = inviteLinks(code, urls, registrationHost);
    // One link means either no configured address or exactly one; the text then carries no main
    // and backup labels and no hint to try the other.
    if (links.size() == 1) {
        lines.append(links.front().url);
    } else {
        lines.append(QStringLiteral("主链接：") + links.front().url);
        lines.append(QStringLiteral("备用链接：") + links.back().url);
        lines.append(QString());
        lines.append(QStringLiteral("如果其中一个链接打不开请尝试另一个。"));
    }
    lines.append(QString());
    lines.append(QStringLiteral("请复制链接到手机浏览器（Safari / Chrome）地址栏打开注册，请勿在微信内直接点击打开。"));
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text;
}

QString paybackRateText(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return QStringLiteral("—");
    // A whole rate is shown without a decimal, so 10 gives "10%" and 12.5 goes on to the rounding
    // below.
    if (rate == std::floor(rate))
        return QString::number(rate, 'f', 0) + u'%';
    // To the nearest tenth, an exact tie going up.
    const double tenths = std::floor(rate * 10 + 0.5);
    // With 12.25, 122.5 + 0.5 is floored to 123 and shown as "12.3%"; 9.96 becomes 100 tenths and
    // reads "10.0%".
    return QString::number(tenths / 10, 'f', 1) + u'%';
}

QString registrationSiteHost()
{
    return QUrl(supportWebsiteUrl()).host();
}

InvitationPageModel::InvitationPageModel(QObject *parent) : QObject(parent)
{
    const std::optional<UserInfo> user = accountSession().currentUser();
    m_rateText = paybackRateText(user ? user->paybackRate : 0);
    // The rate text is already set here, so it is filled in for every body; the code, addresses
    // and host stay empty when there is nothing to invite with.
    if (!user || user->inviteCode.isEmpty()) {
        m_body = QStringLiteral("none");
        return;
    }
    m_code = user->inviteCode;
    m_body = user->inviteNum > 0 ? QStringLiteral("invite") : QStringLiteral("zero");
    m_urls = AuthService::instance().registerUrls();
    m_host = registrationSiteHost();
}

QVariantList InvitationPageModel::links() const
{
    QVariantList out;
    // With no invitations left the code is still stored, so the body and not the code decides
    // whether links are given out.
    if (m_body != QLatin1String("invite"))
        return out;
    for (const InviteLink &link : inviteLinks(m_code, m_urls, m_host))
        out.append(QVariantMap{{QStringLiteral("label"), link.label}, {QStringLiteral("url"), link.url}});
    return out;
}

void InvitationPageModel::copyCode()
{
    if (m_body == QLatin1String("invite"))
        copy(m_code, QStringLiteral("邀请码已复制"));
}

void InvitationPageModel::copyInvitation()
{
    if (m_body == QLatin1String("invite"))
        copy(invitationText(m_code, m_urls, m_host), QStringLiteral("邀请信息已复制到剪贴板"));
}

void InvitationPageModel::copy(const QString &text, const QString &notice)
{
    (void)clipboard().setText(text);
    globalState().showNotifier(notice, std::nullopt, false, kInviteCopiedNoticeMs);
}

} // namespace bw
