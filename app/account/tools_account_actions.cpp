#include "account/tools_account_actions.h"

#include "account/auth_service.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "shell/app_controller_actions.h"

#include <exception>

namespace bw {

ToolsConfirmDialog signOutConfirmDialog()
{
    return {QStringLiteral("退出登录"), QStringLiteral("确定要退出当前账户吗？"), QStringLiteral("取消"),
            QStringLiteral("确认退出")};
}

ToolsConfirmDialog quitConfirmDialog()
{
    return {QStringLiteral("关闭软件"), QStringLiteral("确定要完全关闭软件吗？将断开当前连接并退出程序。"),
            QStringLiteral("取消"), QStringLiteral("确认退出")};
}

QCoro::Task<> runToolsSignOut(ToolsPageSurface &page)
{
    ToolsPageSurface *surface = &page;
    try {
        if (!co_await surface->confirm(signOutConfirmDialog()) || !surface->isShown())
            co_return;
    } catch (...) {
        appLog(QStringLiteral("[tools] sign-out confirmation failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
        co_return;
    }
    surface->showBlockingOverlay();
    try {
        co_await AuthService::instance().logout();
    } catch (...) {
        appLog(QStringLiteral("[tools] logout failed: ") + exceptionText(std::current_exception()), LogLevel::warning);
    }
    surface->removeBlockingOverlay();
}

QCoro::Task<> runToolsQuit(ToolsPageSurface &page)
{
    bool confirmed = false;
    try {
        confirmed = co_await page.confirm(quitConfirmDialog());
    } catch (...) {
        appLog(QStringLiteral("[tools] quit confirmation failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (confirmed)
        appControllerActions().exitApp();
}

} // namespace bw
