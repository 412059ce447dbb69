/*
 * Supplies the rows of the tools page as plain data and derives the texts that follow the app's
 * state. The service rows take the update state and put its subtitle into the update row, while
 * the settings entries depend on the language alone. The manual update check goes through a hooks
 * object that is looked up on each call, with a logging fallback when none is installed.
 */
#include "pages/home/tools_page.h"

#include "account/manual_update_check.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "platform/placeholder.h"

namespace bw {
namespace {

} // namespace

QList<ToolsRow> toolsServiceRows(const UpdateBadgeState &update)
{
    // The update row's subtitle is the one text derived from the argument, so the list has to be
    // built again when that state changes.
    return {
        {QStringLiteral("account"), QStringLiteral("账户"), QStringLiteral("套餐、流量、设备"), 0xE497},
        {QStringLiteral("website"), QStringLiteral("打开官网"), QStringLiteral("在浏览器打开用户中心（续费、订单、设备）"),
         0xE4F0},
        {QStringLiteral("customRules"), QStringLiteral("自定义规则"), QStringLiteral("让指定网站走直连或代理"), 0xF379},
        {QStringLiteral("support"), QStringLiteral("在线客服"), QStringLiteral("遇到问题？联系我们"), 0xF403},
        {QStringLiteral("messages"), QStringLiteral("消息中心"), QStringLiteral("系统通知与活动公告"), 0xF237},
        {QStringLiteral("diagnosis"), QStringLiteral("网络诊断"), QStringLiteral("线路体检与连接排查"), 0xF0F2},
        {QStringLiteral("uploadLogs"), QStringLiteral("上传诊断日志"),
         QStringLiteral("包含诊断结果与故障信息，便于客服排查问题"), 0xEF04},
        {QStringLiteral("update"), chineseOrLocalized(QStringLiteral("检查更新"), "checkUpdate"),
         updateRowSubtitle(update), 0xE637},
        {QStringLiteral("signOut"), QStringLiteral("退出登录"), QStringLiteral("网页改密码或续费后，退出重新登录即可"),
         0xE3B3},
        {QStringLiteral("quit"), QStringLiteral("关闭软件"), QStringLiteral("彻底退出程序，会断开当前连接"), 0xE4E3},
    };
}

QList<ToolsRow> toolsSettingsEntries()
{
    // Four of the entries look their texts up on each call, so a list kept across a language
    // change would still show the old ones.
    return {
        {QStringLiteral("chainProxy"), QStringLiteral("链式代理"), QStringLiteral("高级用户专用 · 多级代理转发"), 0xEE71},
        {QStringLiteral("hotkeys"), localizedText("hotkeyManagement"), localizedText("hotkeyManagementDesc"), 0xE351},
        {QStringLiteral("basicConfig"), localizedText("basicConfig"), localizedText("basicConfigDesc"), 0xE21A},
        {QStringLiteral("advancedConfig"), localizedText("advancedConfig"), localizedText("advancedConfigDesc"), 0xE116},
        {QStringLiteral("application"), localizedText("application"), localizedText("applicationDesc"), 0xE57F},
    };
}

QString messageBadgeText(int unread)
{
    // A negative count is treated like zero and gives no badge.
    if (unread <= 0)
        return QString();
    // 9 is still written out and 10 becomes "9+", which keeps the badge to two characters at most.
    if (unread < 10)
        return QString::number(unread);
    return QStringLiteral("9+");
}

QString updateRowSubtitle(const UpdateBadgeState &state)
{
    // The flags can be set together and the first match wins, so the order is the priority: a
    // running check hides a finished download, and a finished download hides the hint of a new
    // version.
    if (state.checking)
        return chineseOrLocalized(QStringLiteral("正在检查..."), "checking");
    if (state.downloadReady)
        return QStringLiteral("已下载,点击安装");
    if (state.hasPendingHint)
        return QStringLiteral("有新版本可升级");
    // A check that failed learnt nothing: the app is not known to be current.
    if (state.checkFailed)
        return localizedText("checkError");
    // Reached when no flag is set. This key goes with the up-to-date text, unlike "checkError"
    // above, which reports a failed check.
    return chineseOrLocalized(QStringLiteral("当前已是最新版本"), "checkUpdateError");
}

void ToolsPageHooks::checkForUpdates()
{
    // The fallback starts no check; it leaves a trace that the action was reached.
    placeholderReached(QStringLiteral("tools.checkForUpdates"));
    appLog(QStringLiteral("[tools] the manual update check is not attached"));
}

// The cast drops the result explicitly: nothing here waits for the check or reports how it ended.
void SharedCheckToolsPageHooks::checkForUpdates() { (void)startManualUpdateCheck(); }

ToolsPageHooks &toolsPageHooks()
{
    // The fallback lives as long as the process, so the returned reference to it stays valid after
    // the call.
    static ToolsPageHooks unattached;
    return installedToolsPageHooks().currentOr(unattached);
}

} // namespace bw
