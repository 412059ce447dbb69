/*
 * Runs the refresh behind the button and shows a snack bar when it is refused or fails with a
 * message. Each run is a detached coroutine sharing the surface with the control, whose destructor
 * clears the surface's host so that a late run finds nothing to show on.
 */
#include "account/account_refresh_button.h"

#include "account/account_refresh.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"

namespace bw {

QCoro::Task<> refreshAccountFromButton(AccountRefreshButtonSurface &control)
{
    AccountRefreshButtonSurface *surface = &control;
    const AccountRefreshResult result = co_await AccountRefresh::instance().refresh(AccountRefreshReason::manualButton);
    // Mounted is asked after the wait, since the page may have gone during the fetch.
    if (surface->isMounted() && !result.ok && !result.message.isEmpty())
        surface->showSnackBar(result.message, kAccountRefreshSnackMs);
}

struct AccountRefreshControl::Surface final : AccountRefreshButtonSurface
{
    // None once the control is gone: the run then sees it unmounted.
    AccountRefreshControl *host = nullptr;
    bool controlMounted = true;

    bool isMounted() const override { return host && controlMounted; }
    void showSnackBar(const QString &text, int durationMs) override
    {
        if (host)
            emit host->snackBarRequested(text, durationMs);
    }
};

namespace {

// The shared pointer is held by value, which keeps the surface alive until the run ends, as
// refreshAccountFromButton() requires, even if the control is destroyed first.
QCoro::Task<> runRefresh(std::shared_ptr<AccountRefreshControl::Surface> surface)
{
    // The event loop has no caller to pass a failure to.
    try {
        co_await refreshAccountFromButton(*surface);
    } catch (...) {
        appLog(QStringLiteral("[account] manual refresh failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

AccountRefreshControl::AccountRefreshControl(QObject *parent) : QObject(parent), m_surface(std::make_shared<Surface>())
{
    m_surface->host = this;
}

AccountRefreshControl::~AccountRefreshControl() { m_surface->host = nullptr; }

void AccountRefreshControl::refresh() { (void)runRefresh(m_surface); }

bool AccountRefreshControl::mounted() const { return m_surface->controlMounted; }

void AccountRefreshControl::setMounted(bool mounted)
{
    if (m_surface->controlMounted == mounted)
        return;
    m_surface->controlMounted = mounted;
    emit mountedChanged();
}

} // namespace bw
