/*
 * Counts the welcome page down once a second and enters home through one callback, whether the
 * last tick or a press gets there first. The open flag and the timer follow the page, while the
 * entered flag is never cleared and blocks a second entry. The account line is worked out once, at
 * construction.
 */
#include "shell/welcome_countdown.h"
#include "platform/placeholder.h"

#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "platform/clock.h"
#include "shell/app_shell_host.h"
#include "shell/start_gate.h"

namespace bw {

QString maskAccountEmail(const QString &email)
{
    // indexOf gives -1 without an "@", so one test covers a missing, leading or second-place "@".
    // A local part of "alice" becomes "a***e".
    const qsizetype at = email.indexOf(u'@');
    if (at <= 1)
        return email;
    const QString local = email.left(at);
    if (local.size() <= 2)
        return email;
    return local.front() + QString(local.size() - 2, u'*') + local.back() + email.mid(at);
}

void WelcomePageHooks::openShopPage()
{
    placeholderReached(QStringLiteral("shop.openPage"));
    appLog(QStringLiteral("[welcome] shop page — nobody attached to open it"));
}

WelcomePageHooks &welcomePageHooks()
{
    static WelcomePageHooks fallback;
    return installedWelcomePageHooks().currentOr(fallback);
}

WelcomeCountdown::WelcomeCountdown(QObject *parent) : QObject(parent)
{
    // The gate is looked up at entry, not here, so one installed after construction still counts.
    m_onEnter = [] { attachStartGateListeners(QPointer<StartGate>(installedStartGate().current())); };
    const std::optional<UserInfo> user = accountSession().currentUser();
    m_hasUser = user.has_value();
    m_accountLine = user ? QStringLiteral("账号 ") + maskAccountEmail(user->email) + QStringLiteral(" 准备就绪")
                         : QStringLiteral("账户已就绪，即将进入主界面");
}

WelcomeCountdown::~WelcomeCountdown() = default;

QString WelcomeCountdown::primaryLabel() const
{
    if (m_entered)
        return QStringLiteral("正在进入…");
    return QStringLiteral("立即开始使用（") + QString::number(m_secondsLeft) + QStringLiteral("s）");
}

void WelcomeCountdown::start()
{
    if (m_open || m_entered)
        return;
    m_open = true;
    m_secondsLeft = kWelcomeSeconds;
    m_timer = clock().periodic(1000, [this] { onTick(); });
    emit changed();
}

void WelcomeCountdown::close()
{
    m_open = false;
    m_timer.reset();
}

void WelcomeCountdown::onTick()
{
    if (!m_open) {
        m_timer.reset();
        return;
    }
    // From 5, four ticks count down to 1 and the fifth enters, so the label never shows 0s.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
        emit changed();
        return;
    }
    m_timer.reset();
    enterHomeFromWelcome();
}

void WelcomeCountdown::enterHomeFromWelcome()
{
    if (m_entered)
        return;
    // Set before m_onEnter runs, so a call back into this method returns at the guard.
    m_entered = true;
    m_timer.reset();
    emit changed();
    if (m_onEnter)
        m_onEnter();
}

void WelcomeCountdown::learnAboutPlans()
{
    // Without this guard a late press would skip entry yet still open the shop.
    if (m_entered)
        return;
    enterHomeFromWelcome();
    welcomePageHooks().openShopPage();
}

} // namespace bw
