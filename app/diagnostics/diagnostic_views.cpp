/*
 * Prepares what the diagnosis and help screens show: the FAQ entries, the look of a finding's
 * card, the text lines of a failover row and the look of a preparation step. The functions for
 * looks and lines turn a record or state into plain values and keep nothing, so a view can call
 * them again whenever its data changes. The row's two buttons go through a replaceable actions
 * object with a built-in fallback.
 */
#include "diagnostics/diagnostic_views.h"

#include "platform/placeholder.h"

namespace bw {

// The list is built once, on the first call, and handed out by reference; its order is the order
// of the entries below.
const QList<FaqEntry> &faqEntries()
{
    static const QList<FaqEntry> entries = [] {
        const auto entry = [](const char *q, const char *a, FaqPlatform p = FaqPlatform::all) {
            // Entries start without a label and without an action. The one entry that needs a
            // button sets both on its own copy before it joins the list.
            return FaqEntry{QString::fromUtf8(q), QString::fromUtf8(a), p, std::nullopt, {}};
        };
        QList<FaqEntry> list;
        list << entry("如何连接？", "在首页点击圆形按钮即可一键连接。首次使用可能需要授权 VPN 权限（Android）或管理员权限（Windows/macOS）。");
        list << entry("电脑开机后如何自动连接？",
                      "在「工具 → 设置」中同时开启「自启动」和「自动运行」。\n• 「自启动」负责在登录电脑后打开应用；\n• "
                      "「自动运行」负责在应用打开后自动建立连接。\n账号和线路可用时，两项同时开启即可在开机登录后自动连接。"
                      "如果只开启「自动运行」，仍需先手动打开应用。开关从下次打开应用起生效。",
                      FaqPlatform::desktop);
        list << entry("规则模式和全局模式有什么区别？",
                      "规则模式（推荐）：智能分流，国内网站直连，海外网站走代理，推荐日常使用。\n\n全局模式：所有流量都走代理。"
                      "使用全局模式前，请确保设备没有微信、抖音、迅雷、网盘、国产杀毒等可能泄露信息的软件在运行。"
                      "除非您清楚当前的风险，否则不推荐使用此模式。");
        list << entry("什么是虚拟网卡 (TUN)？",
                      "虚拟网卡 (TUN) 是桌面端（Windows / macOS / Linux）的高级功能。开启后系统会创建虚拟网卡接管所有网络流量，"
                      "确保没有应用绕过代理，推荐开启以防止流量泄露。\n\n手机端无需手动开启，系统会自动通过 VPN 服务接管流量。");
        list << entry("如何切换节点/线路？",
                      "点击底部导航栏的 \"代理\" 页面，可以查看所有可用节点。点击节点名称即可切换，延迟数字越小速度越快。");
        list << entry("流量用完了怎么办？",
                      "您可以在首页点击套餐卡片或 \"购买套餐\" 按钮进入商店页面，升级到更大流量的套餐，或等待每月流量自动重置。");
        list << entry("套餐到期了还能使用吗？", "套餐到期后将无法连接代理。请在到期前续费或购买新套餐以保证服务不中断。");
        list << entry("连接后无法访问网站？",
                      "请尝试以下步骤：\n1. 切换到其他节点试试\n2. 切换规则模式和全局模式\n3. 关闭连接后重新连接\n4. "
                      "如果仍然无法使用，请联系在线客服");
        FaqEntry background = entry("手机锁屏或过一会就自动断开？（后台被系统关闭）",
                                    "部分安卓手机会在息屏、清理后台时关闭后台应用，导致连接中断。给本应用开启「自启动 + 省电不限制 + "
                                    "锁定后台 + 通知」几项权限后会明显改善。点下方按钮，查看针对你手机品牌的设置方法。",
                                    FaqPlatform::android);
        background.actionLabel = QStringLiteral("查看后台连接设置");
        // The phone's keep-alive guide; this entry is never shown on a desktop.
        background.action = [](QObject *) { placeholderReached(QStringLiteral("account.keepAliveGuide")); };
        list << background;
        list << entry("支持哪些设备？",
                      "支持 Windows、macOS、Linux、Android 和 iOS（需通过 TestFlight 或描述文件安装）。"
                      "每个套餐有设备数量限制，请在套餐详情中查看。");
        return list;
    }();
    return entries;
}

bool faqEntryShownOnDesktop(const FaqEntry &entry)
{
    // Entries for all platforms and for desktops both pass; only the Android ones are held back.
    return entry.platform != FaqPlatform::android;
}

bool faqEntryHasButton(const FaqEntry &entry)
{
    // Both parts are needed: a label alone would give a button that does nothing, an action alone
    // a button without text.
    return entry.actionLabel.has_value() && bool(entry.action);
}

FindingCardLook findingCardLook(const DiagnosticFinding &finding)
{
    FindingCardLook look;
    look.warningAccent = finding.status == DiagnosticStatus::warning;
    look.showAdvice = finding.suggestion.has_value();
    look.showButton = finding.actionLabel.has_value() && bool(finding.action);
    return look;
}

QString formatShortTime(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    // No leading zeros for month, day and hour: 7 March, 09:05:02 local time, reads "3-7 9:05:02".
    return local.toString(QStringLiteral("M-d H:mm:ss"));
}

// Fills only the lines that apply and leaves the others at their defaults. The phase sets the
// badge alone; the route, entry and counter lines depend on the row's other fields.
FailoverRowLines failoverRowLines(const FailoverGroupRow &row)
{
    FailoverRowLines out;
    switch (row.phase) {
    case FailoverPhase::healthy:
        out.phaseText = QStringLiteral("正常");
        out.phaseTone = RowTone::primary;
        break;
    case FailoverPhase::verifying:
        out.phaseText = QStringLiteral("验证中");
        out.phaseTone = RowTone::orange;
        break;
    case FailoverPhase::failedOver:
        out.phaseText = QStringLiteral("已切换");
        out.phaseTone = RowTone::error;
        break;
    }
    if (row.routedAway) {
        out.routeLine = QStringLiteral("当前路由到：") + row.routeTarget;
        // The time of the switch may be unknown; the route line and the revert button appear all
        // the same.
        if (row.switchedAt)
            out.switchTimeLine = QStringLiteral("切换时间：") + formatShortTime(*row.switchedAt);
        out.showRevert = true;
    }
    // The entry matters only when there is a choice and the group still uses its own route, so
    // this block and the one above never both apply.
    if (row.entryCount > 1 && !row.routedAway) {
        if (row.onBackupEntry) {
            // Backup 2 of 3 entries reads "当前入口：备用 #2 (已自动切换 / 共 3 个)". Only a backup entry offers
            // the reset, since the main entry is what a reset would lead back to.
            out.entryLine = QStringLiteral("当前入口：备用 #") + QString::number(row.backupEntryNumber)
                            + QStringLiteral(" (已自动切换 / 共 ") + QString::number(row.entryCount)
                            + QStringLiteral(" 个)");
            out.entryTone = RowTone::orange;
            out.showResetEntry = true;
        } else {
            out.entryLine = QStringLiteral("当前入口：主入口 (共 ") + QString::number(row.entryCount)
                            + QStringLiteral(" 个可用)");
            out.entryTone = RowTone::muted;
        }
        // Inside the entry block on purpose: a row with one entry or a row routed away shows no
        // entry counter, even when the count is above zero.
        if (row.entrySwitches24h > 0)
            out.entrySwitchesLine =
                QStringLiteral("24h 内入口已切换：") + QString::number(row.entrySwitches24h) + QStringLiteral(" 次");
    }
    // Outside both blocks, so line switches are shown for a routed-away row as well.
    if (row.lineSwitches24h > 0)
        out.lineSwitchesLine =
            QStringLiteral("24h 内线路已切换：") + QString::number(row.lineSwitches24h) + QStringLiteral(" 次");
    return out;
}

void FailoverRowActions::userManualRevert(const QString &)
{
    placeholderReached(QStringLiteral("failover.manualRevert"));
}

void FailoverRowActions::userManualResetEntry(const QString &)
{
    placeholderReached(QStringLiteral("failover.manualResetEntry"));
}

// Gives the installed actions, or the base object, whose methods only report a placeholder, when
// none are installed. Callers therefore always have an object to call.
FailoverRowActions &failoverRowActions()
{
    static FailoverRowActions none;
    return installedFailoverRowActions().currentOr(none);
}

PreparationStepLook preparationStepLook(PreparationStepState state)
{
    // Each case changes only what differs from the defaults: a finished step only sets its mark,
    // the active one is also bolder and not muted, and a pending one is dimmed to 0.7.
    PreparationStepLook look;
    switch (state) {
    case PreparationStepState::done:
        look.mark = PreparationStepLook::Mark::check;
        break;
    case PreparationStepState::active:
        look.mark = PreparationStepLook::Mark::spinner;
        look.weight = 600;
        look.mutedText = false;
        break;
    case PreparationStepState::pending:
        look.mark = PreparationStepLook::Mark::icon;
        look.opacity = 0.7;
        break;
    }
    return look;
}

} // namespace bw
