/*
 * Copies account state into plain fields that QML properties read. Both models follow one cycle:
 * the constructor listens to a shared notifier and reads the value once, later notifications run
 * the same read again, and the destructor stops listening. A read replaces the related fields
 * first and signals last, so bindings see one consistent state. The status panel takes its texts
 * from serviceStatusRow() and hands the reason behind them to the action, while the card's tap
 * needs the installed root container.
 */
#include "support/account_status_models.h"

#include "account/account_refresh.h"
#include "account/auth_service.h"
#include "account/user_info.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/values/enum_support.h"
#include "shell/app_shell_host.h"
#include "shell/shop_navigation.h"

namespace bw {

namespace {

// Glyphs of the installed Material Icons font, by its own code points: the
// newer code points of these icons are absent there or draw other icons.
const QString kShopIcon = QStringLiteral("\ue8cc");     // shopping cart
const QString kExpiredIcon = QStringLiteral("\ue615");  // event busy
const QString kTrafficIcon = QStringLiteral("\ue1af");  // data usage
const QString kPlansIcon = QStringLiteral("\ue8f7");    // card membership
const QString kBlockedIcon = QStringLiteral("\ue14b");  // block
const QString kWebsiteIcon = QStringLiteral("\ue89e");  // open in new
const QString kNoConfigIcon = QStringLiteral("\ue2c1"); // cloud off

// Looked up on each call instead of being kept, because the installed container can change or be
// absent; the result may be null.
ProviderContainer *rootContainer() { return installedRootContainer().current(); }

} // namespace

// No reason at all is a case of its own: the account has no configuration yet, which is different
// from being blocked.
ServiceStatusRow serviceStatusRow(const std::optional<BlockReason> &reason)
{
    if (!reason)
        return {kNoConfigIcon, QStringLiteral("尚未获取到服务配置"), QStringLiteral("前往商店选择套餐，或等待自动同步。"),
                kShopIcon, QStringLiteral("前往商店")};
    switch (*reason) {
    case BlockReason::trialExpired:
        return {kShopIcon, QStringLiteral("试用已结束"), QStringLiteral("购买套餐即可解锁全部线路并立即开始连接。"),
                kShopIcon, QStringLiteral("前往商店")};
    case BlockReason::planExpired:
        return {kExpiredIcon, QStringLiteral("套餐已到期"), QStringLiteral("续费后即可继续使用。"), kShopIcon,
                QStringLiteral("立即续费")};
    case BlockReason::trafficExhausted:
        return {kTrafficIcon, QStringLiteral("本月流量已用完"),
                QStringLiteral("升级套餐即可立即解除限制；或等待下个流量周期自动重置。"), kPlansIcon,
                QStringLiteral("查看套餐")};
    case BlockReason::disabled:
        return {kBlockedIcon, QStringLiteral("服务暂不可用"),
                QStringLiteral("当前账户暂时无法使用客户端服务。请前往官网查看账户状态或联系客服。"), kWebsiteIcon,
                QStringLiteral("前往官网")};
    }
    // Reached only by a value outside the cases above, which then gets the same row as no reason.
    // With no default label, the compiler can still warn when a new BlockReason lacks a case.
    return serviceStatusRow(std::nullopt);
}

AccountSummaryCardModel::AccountSummaryCardModel(QObject *parent) : QObject(parent)
{
    // The callbacks hold a bare this, so the ids returned here must be kept for the destructor to
    // unlisten with.
    m_userListener = AuthService::instance().currentUser().listen([this](const auto &) { readUser(); });
    m_refreshListener = AccountRefresh::instance().refreshing().listen([this](bool) { readRefreshing(); });
    // Fill the fields now, so that the card shows the present state without waiting for the next
    // change.
    readUser();
    readRefreshing();
}

AccountSummaryCardModel::~AccountSummaryCardModel()
{
    AuthService::instance().currentUser().unlisten(m_userListener);
    AccountRefresh::instance().refreshing().unlisten(m_refreshListener);
}

void AccountSummaryCardModel::readUser()
{
    const std::optional<UserInfo> user = AuthService::instance().currentUser().value();
    m_present = user.has_value();
    if (user) {
        const PlanSummary summary = planSummaryOf(*user);
        m_planLabel = summary.planLabel;
        m_headline = summary.statusTitle;
        m_detail = summary.statusHint.value_or(QString());
        m_attention = summary.hasIssue;
        // An account with an issue shows its status without the traffic figures, even when the
        // plan summary would allow them.
        m_showUsage = summary.showTrafficUsage && !summary.hasIssue;
        m_used = double(user->transferUsed);
        m_total = double(user->transferTotal);
    } else {
        // Signing out must clear everything, or the previous user's plan and traffic would remain
        // readable behind present == false.
        m_planLabel.clear();
        m_headline.clear();
        m_detail.clear();
        m_attention = false;
        m_showUsage = false;
        m_used = 0;
        m_total = 0;
    }
    emit changed();
}

void AccountSummaryCardModel::readRefreshing()
{
    const bool busy = AccountRefresh::instance().refreshing().value();
    // Unlike changed(), this signal is sent only when the flag really flips.
    if (busy == m_refreshing)
        return;
    m_refreshing = busy;
    emit refreshingChanged();
}

void AccountSummaryCardModel::openShop(QObject *navigator)
{
    ProviderContainer *container = rootContainer();
    if (!container) {
        appLog(QStringLiteral("[account-card] no app state to open the shop in"), LogLevel::warning);
        return;
    }
    // The bw:: is needed: inside this method a plain openShop would find the one-argument member.
    // The navigator goes back while the arguments are evaluated, so before the shop opens.
    bw::openShop(*container, popToFirstOf(navigator));
}

ServiceStatusPanelModel::ServiceStatusPanelModel(QObject *parent) : QObject(parent)
{
    m_listener = AccountStatusGate::instance().notifier().listen([this](const auto &) { readReason(); });
    readReason();
}

ServiceStatusPanelModel::~ServiceStatusPanelModel() { AccountStatusGate::instance().notifier().unlisten(m_listener); }

void ServiceStatusPanelModel::readReason()
{
    m_reason = AccountStatusGate::instance().reason();
    m_row = serviceStatusRow(m_reason);
    emit changed();
}

QString ServiceStatusPanelModel::reason() const
{
    if (!m_reason)
        return QStringLiteral("none");
    const auto name = memberName(*m_reason);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Passes the reason that produced the row on show, so the button's label and its action belong
// together.
void ServiceStatusPanelModel::act() { openUserCenter(rootContainer(), m_reason); }

} // namespace bw
