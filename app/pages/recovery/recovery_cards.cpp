/*
 * Starts the work behind the proxies page's two recovery buttons and holds off a second press for
 * three seconds. A press stamps the time, emits rebuilt, arms a timer for another rebuilt at the
 * end of the window and starts a coroutine that is not waited for. Busy is thus a matter of time
 * alone: the retry or the apply may end before or after it.
 */
#include "pages/recovery/recovery_cards.h"

#include "core/core_recovery_view.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "pages/recovery/recovery_dialog_actions.h"

#include <QPointer>

namespace bw {
namespace {

bool recent(const std::optional<qint64> &at, qint64 windowMs)
{
    // An empty time is not recent, and the end is exclusive: with a press at 10'000 and a window
    // of 3'000 ms, 12'999 is busy and 13'000 is not, so a rebuild at the end finds the button
    // free.
    return at && clock().monotonicMs() - *at < windowMs;
}

// One last press for every empty card, so a card made anew right after a
// press is busy too.
std::optional<qint64> &sharedEmptyCardPressAt()
{
    static std::optional<qint64> at;
    return at;
}

} // namespace

void resetEmptyCardPressForTesting()
{
    sharedEmptyCardPressAt().reset();
}

CoreConnectionErrorCardState::~CoreConnectionErrorCardState() = default;

bool CoreConnectionErrorCardState::busy() const
{
    return recent(m_lastPressAtMs, kBusyMs);
}

QString CoreConnectionErrorCardState::buttonText() const
{
    return busy() ? QStringLiteral("正在尝试…") : QStringLiteral("重启核心");
}

void CoreConnectionErrorCardState::retryEmptyProxies()
{
    if (busy())
        return;
    m_lastPressAtMs = clock().monotonicMs();
    emit rebuilt();
    m_rebuildTimer = clock().singleShot(kBusyMs, [this] { emit rebuilt(); });
    // The lambda captures nothing, so the retry does not depend on the card still existing. Nobody
    // awaits the task, so exceptions are logged here.
    QCoro::Task<void> retry = []() -> QCoro::Task<void> {
        try {
            co_await coreRecoveryView().userManualRetry(false);
        } catch (...) {
            appLog(QStringLiteral("[proxies-empty] userManualRetry threw: ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    }();
}

ProxiesEmptyCardState::ProxiesEmptyCardState(QObject *parent) : QObject(parent)
{
    if (busy()) {
        // The press came through another card: made 1'200 ms after it, this one waits the
        // remaining 1'800 ms. busy() has just shown that the time is set.
        const qint64 left = kBusyMs - (clock().monotonicMs() - *sharedEmptyCardPressAt());
        m_rebuildTimer = clock().singleShot(left, [this] { emit rebuilt(); });
    }
}

ProxiesEmptyCardState::~ProxiesEmptyCardState() = default;

bool ProxiesEmptyCardState::busy() const
{
    return recent(sharedEmptyCardPressAt(), kBusyMs);
}

QString ProxiesEmptyCardState::buttonText() const
{
    return busy() ? QStringLiteral("正在获取…") : QStringLiteral("重新获取线路");
}

void ProxiesEmptyCardState::reload()
{
    if (busy())
        return;
    sharedEmptyCardPressAt() = clock().monotonicMs();
    emit rebuilt();
    m_rebuildTimer = clock().singleShot(kBusyMs, [this] { emit rebuilt(); });
    QCoro::Task<void> apply = []() -> QCoro::Task<void> {
        try {
            const std::optional<ConfigApplyReceipt> receipt = co_await recoveryDialogActions().applyProfileForced();
            appLog(QStringLiteral("[proxies-empty] 手动重新加载线路配置: ") +
                   (receipt ? receipt->toString() : QStringLiteral("null")));
        } catch (...) {
            appLog(QStringLiteral("[proxies-empty] 手动重新加载线路配置抛出: ") + exceptionText(std::current_exception()) +
                       QLatin1Char('\n'),
                   LogLevel::warning);
        }
    }();
}

} // namespace bw
