/*
 * Takes a page through sign-out: look for a chain exit node, ask the user, wipe the chain if
 * wanted, then log out. A failed probe only withdraws the wipe offer and a failed wipe does not
 * stop the logout, but a failed confirmation ends the run with nobody signed out.
 */
#include "account/account_sign_out.h"

#include "account/account_scope_switch.h"
#include "account/auth_service.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "rules/proxy_chain_service.h"

#include <QScopeGuard>

namespace bw {

// Only the emptiness test trims; an address stored with surrounding spaces is returned with them.
std::optional<QString> readLastLoginEmail()
{
    std::optional<QString> email = preferences().getString(QString::fromLatin1(kLastLoginEmailKey));
    if (email && email->trimmed().isEmpty())
        return std::nullopt;
    return email;
}

QCoro::Task<bool> probeChainConfiguration()
{
    try {
        ProxyChainService &chain = proxyChainService();
        co_await chain.ensureChainExitLoaded();
        const ChainExitNode node = chain.state();
        // Any one sign is enough: a node that is switched off but still has a server or raw proxy
        // fields may hold credentials, so it counts. Disabled, no server and fields of {} or null
        // gives false.
        co_return node.enabled || !node.server.isEmpty() || !(node.rawProxyFields.is_null() || node.rawProxyFields.empty());
    } catch (...) {
        appLog(QStringLiteral("[account] chain probe before logout failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
        co_return false;
    }
}

namespace {

QCoro::Task<> wipeChainForLogout()
{
    try {
        std::optional<QString> scope;
        if (const std::optional<QString> email = readLastLoginEmail())
            scope = accountScopedId(*email);
        co_await proxyChainService().wipeForLogout(scope);
    } catch (...) {
        appLog(QStringLiteral("[account] wipe chain config on logout failed (logout continues): ")
                   + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

QCoro::Task<> runAccountSignOut(AccountSignOutSurface &page, std::function<QCoro::Task<>()> logout)
{
    AccountSignOutSurface *surface = &page;
    SignOutAnswer answer;
    try {
        const bool hasChain = co_await probeChainConfiguration();
        if (!surface->isMounted())
            co_return;
        answer = co_await surface->confirmSignOut(hasChain);
        // A wipe the user was never offered must not happen, whatever the surface answered.
        if (!hasChain)
            answer.wipeChain = false;
    } catch (...) {
        appLog(QStringLiteral("[account] sign-out confirmation failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
        co_return;
    }
    // The page may have gone while the dialog was open; then even a confirmed answer signs nobody
    // out.
    if (!answer.confirmed || !surface->isMounted())
        co_return;
    surface->showBlockingOverlay();
    const auto lower = qScopeGuard([surface] { surface->removeBlockingOverlay(); });
    if (answer.wipeChain)
        co_await wipeChainForLogout();
    try {
        if (logout)
            co_await logout();
        else
            co_await AuthService::instance().logout();
    } catch (...) {
        appLog(QStringLiteral("[account] logout failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace bw
