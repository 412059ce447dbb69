#include "support/ball/support_ball_setting.h"

#include "account/auth_service.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "support/chat/chat_host.h"
#include "support/webview_fuse.h"

#include <exception>
#include <functional>

namespace bw {

QCoro::Task<> SupportBallSettingHooks::disposeSupportChat()
{
    co_await crispRealtimeWebviewHost().disposeAll(false);
}

void SupportBallSettingHooks::showNotice(const QString &text, qint64 durationMs)
{
    globalState().showNotifier(text, std::nullopt, false, durationMs);
}

SupportBallSettingHooks &supportBallSettingHooks()
{
    static SupportBallSettingHooks none;
    return installedSupportBallSettingHooks().currentOr(none);
}

SupportBallSettingModel::SupportBallSettingModel(QObject *parent) : QObject(parent)
{
    QCoro::Task<> refreshing = refreshFuseState();
}

SupportBallSettingModel::~SupportBallSettingModel()
{
    *m_self = nullptr;
}

bool SupportBallSettingModel::fuseDisabled() const
{
    return webviewFuse().disabled();
}

QString SupportBallSettingModel::subtitle() const
{
    return fuseDisabled() ? QStringLiteral("已因稳定性自动关闭(此设备上内嵌客服疑似不稳定)")
                          : QStringLiteral("客服回复时悬浮球提醒;收起后可随时从「在线客服」重新打开");
}

QString SupportBallSettingModel::actionLabel() const
{
    return fuseDisabled() ? QStringLiteral("重新开启") : QStringLiteral("立即收起");
}

void SupportBallSettingModel::act()
{
    if (m_busy)
        return;
    if (fuseDisabled())
        QCoro::Task<> running = reenableRealtimeSupport();
    else
        QCoro::Task<> running = collapseSupportNow();
}

void SupportBallSettingModel::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

QCoro::Task<> SupportBallSettingModel::refreshFuseState()
{
    const std::weak_ptr<SupportBallSettingModel *> self = m_self;
    try {
        co_await webviewFuse().initAtStartup();
    } catch (...) {
        appLog(QStringLiteral("[settings] fuse state refresh failed: ") + exceptionText(std::current_exception()) +
                   QStringLiteral(" (item may show stale state until reopened)"),
               LogLevel::warning);
        co_return;
    }
    if (auto alive = self.lock(); alive && *alive)
        emit (*alive)->changed();
}

QCoro::Task<> SupportBallSettingModel::collapseSupportNow()
{
    co_await whileBusy(
        []() -> QCoro::Task<> {
            // Not restored at the next sign-in.
            if (const std::optional<UserInfo> &user = AuthService::instance().currentUser().value())
                supportGate().clearSupportActive(QString::number(user->id));
            co_await supportBallSettingHooks().disposeSupportChat();
        },
        QStringLiteral("已收起;需要时可从「在线客服」重新打开"));
}

QCoro::Task<> SupportBallSettingModel::reenableRealtimeSupport()
{
    co_await whileBusy(
        []() -> QCoro::Task<> {
            webviewFuse().reenable();
            co_return;
        },
        QStringLiteral("已重新开启,打开「在线客服」即可使用"));
}

// The row is busy while the step runs and shows the notice once it is done,
// each only while the row is still mounted; a failure still ends the busy
// state before it reaches the caller.
QCoro::Task<> SupportBallSettingModel::whileBusy(std::function<QCoro::Task<>()> step, QString doneNotice)
{
    const std::weak_ptr<SupportBallSettingModel *> self = m_self;
    setBusy(true);
    const auto mounted = [&self] {
        auto alive = self.lock();
        return alive && *alive;
    };
    std::exception_ptr failure;
    try {
        co_await step();
        if (mounted())
            supportBallSettingHooks().showNotice(doneNotice, 4000);
    } catch (...) {
        failure = std::current_exception();
    }
    if (mounted())
        setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace bw
