/*
 * Opens the support chat through the installed host, or the website without one, and holds the
 * rules such a host applies. User data takes two forms: an identity record for the overlay, and
 * key-value pairs turned into a script for the chat page. The overlay controller and the identity
 * pusher remember earlier calls, so their once-only rules hold per instance.
 */
#include "shell/support_chat.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/js_literal.h"
#include "platform/placeholder.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"

namespace bw {

QCoro::Task<void> openSupportChat(QObject *context)
{
    if (SupportChatHost *host = installedSupportChatHost().current()) {
        host->openCrispOverlay(context);
        co_return;
    }
    placeholderReached(QStringLiteral("support.chatHost"));
    appLog(QStringLiteral("[support-chat] no chat host: opening the website"));
    (void)co_await openExternalUrlOrCopy(supportWebsiteUrl());
}

SupportChatIdentity supportChatIdentity(const std::optional<UserInfo> &user, const QString &websiteId)
{
    SupportChatIdentity identity;
    identity.websiteId = websiteId;
    if (!user)
        return identity;
    identity.email = user->email;
    identity.userId = QString::number(user->id);
    const qsizetype at = user->email.indexOf(QLatin1Char('@'));
    identity.nickname = at < 0 ? user->email : user->email.left(at);
    identity.plan = user->planName;
    return identity;
}

void SupportOverlayController::open(QObject *context, Overlay &overlay, const SupportChatIdentity &identity)
{
    if (m_pendingTimer) {
        m_pendingTimer->cancel();
        m_pendingTimer.reset();
    }
    m_visible = true;
    if (!m_hasEntry) {
        overlay.insert(context, identity);
        // Set only after insert returns, so an insert that throws is tried again at the next open.
        m_hasEntry = true;
        return;
    }
    // The identity passed to a later open is not used; rebuild takes none.
    overlay.rebuild();
}

void SupportOverlayController::setPendingTimer(std::unique_ptr<Timer> timer) { m_pendingTimer = std::move(timer); }

QList<std::pair<QString, QString>> supportSessionData(const UserInfo &user)
{
    QList<std::pair<QString, QString>> pairs{{QStringLiteral("user_id"), QString::number(user.id)}};
    if (!user.email.isEmpty())
        pairs.append({QStringLiteral("account_email"), user.email});
    if (!user.planName.isEmpty())
        pairs.append({QStringLiteral("plan"), user.planName});
    pairs.append({QStringLiteral("site"), kSupportSiteWord});
    return pairs;
}

QString supportSessionDataScript(const QList<std::pair<QString, QString>> &pairs)
{
    QStringList entries;
    for (const auto &[key, value] : pairs)
        entries << QStringLiteral("['") + escapeJsSingleQuoted(key) + QStringLiteral("','") +
                       escapeJsSingleQuoted(value) + QStringLiteral("']");
    // User 7 with plan "Pro" gives the pairs ['user_id','7'],['plan','Pro'] and then the site, all
    // inside one list. The try block keeps a page where $crisp is not defined from raising an
    // error.
    return QStringLiteral("try{$crisp.push(['set','session:data',[[") + entries.join(QLatin1Char(',')) +
           QStringLiteral("]]]);}catch(e){}");
}

std::optional<QString> SupportIdentityPusher::scriptFor(const std::optional<UserInfo> &user, bool pageReady)
{
    const QString id = user ? QString::number(user->id) : QString();
    // A page that is not ready leaves m_lastPushed alone, so that user is still pushed on a later
    // call. Signing out leaves it too: users 7, none, 7 give one script, while 7, 8, 7 give three.
    if (id.isEmpty() || id == m_lastPushed || !pageReady)
        return std::nullopt;
    m_lastPushed = id;
    appLog(QStringLiteral("[crisp-host] identity hot-updated via session:data"));
    return supportSessionDataScript(supportSessionData(*user));
}

// The limit is 15 minutes in microseconds, and reaching it exactly counts as idle.
bool shouldTearDownIdleChat(bool panelOpen, qint64 idleUs) { return !panelOpen && idleUs >= kSupportIdleTeardownUs; }

// A crash time later than nowMs gives a negative difference and counts as recent.
bool isWithinCrashBurst(qint64 crashAtMs, qint64 nowMs) { return nowMs - crashAtMs <= kSupportCrashWindowMs; }

} // namespace bw
