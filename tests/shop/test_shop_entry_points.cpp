// The shop's small cards on other pages, without a window: the welcome
// page's plan facts and line note for each kind of user, and which recovery
// steps draw an icon and may be tapped.

#include "account/user_info.h"
#include "models/state/account_session.h"
#include "shop/recovery_action.h"
#include "shop/welcome_plan.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

const QString kWaiting = QStringLiteral("正在为你准备可用线路，即将进入主界面。");
const QString kCommon =
    QStringLiteral("已为你开通常用线路，可正常浏览主流网站。升级更高等级套餐可解锁更多高速线路与流媒体专线。");
const QString kTrial =
    QStringLiteral("已为你开通体验线路，可正常浏览常用网站。开通正式套餐后将解锁更多高速线路与流媒体专线。");

// Counts a user as a buyer from service class 3 upwards, so the rows below choose between the two
// line notes through the class alone.
UserInfo user(const QString &planType, const QString &planName, qint64 serviceClass, qint64 totalBytes)
{
    UserInfo u;
    u.id = 5;
    u.planType = planType;
    u.planName = planName;
    u.serviceClass = serviceClass;
    u.transferTotal = totalBytes;
    u.hasBought = serviceClass >= 3;
    return u;
}

// A session whose user the test sets; the summary is the account's own.
class HeldSession final : public AccountSession
{
public:
    // The session registers itself as the current one and withdraws in its destructor, so no
    // pointer to a destroyed session stays behind.
    HeldSession() { setAccountSession(this); }
    ~HeldSession() override { setAccountSession(nullptr); }
    AuthState authState() const override { return user ? AuthState::authenticated : AuthState::unauthenticated; }
    std::optional<UserInfo> currentUser() const override { return user; }
    PlanSummary planSummaryOf(const std::optional<UserInfo> &u) const override
    {
        // The bw:: is needed: inside the class, the plain name finds this member, which hides the
        // free function.
        return u ? bw::planSummaryOf(*u) : PlanSummary{};
    }
    QCoro::Task<std::optional<QString>> logout() override { co_return std::nullopt; }
    // Stores the user before the signal goes out, so that a listener reading currentUser() in
    // response gets the new one.
    void set(std::optional<UserInfo> u)
    {
        user = std::move(u);
        emit changed();
    }
    std::optional<UserInfo> user;
};

TEST(WelcomePlan, TheNoteAndTheTrafficFollowTheUser)
{
    struct Case
    {
        const char *what;
        std::optional<UserInfo> user;
        QString note;
        QString traffic;
    };
    // 100LL << 30 is 100 times 2^30 bytes and reads as "100 GB"; without the LL the shift would
    // overflow an int. The enterprise row has a quota of 500 GB and still refers to the plan's
    // description, as does a metered plan whose total is 0.
    const Case cases[] = {
        {"nobody yet", std::nullopt, kWaiting, QString()},
        {"a bought personal plan", user("P", "标准套餐", 3, 100LL << 30), kCommon, QStringLiteral("100 GB")},
        {"a plan name of spaces", user("P", "   ", 2, 100LL << 30), kTrial, QStringLiteral("100 GB")},
        {"no level", user("A", "注册试用", 0, 10LL << 30), kTrial, QStringLiteral("10 GB")},
        {"an unmetered enterprise plan", user("ES", "企业定制", 4, 500LL << 30), kCommon, QStringLiteral("请见套餐说明")},
        {"a metered plan without a quota", user("P", "标准套餐", 3, 0), kCommon, QStringLiteral("请见套餐说明")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lineReadyText(c.user), c.note);
        // Without a user there is only the note to check; taking the traffic text would read an
        // empty optional.
        if (c.user)
            EXPECT_EQ(welcomeTrafficText(*c.user, planSummaryOf(*c.user)), c.traffic);
    }
}

TEST(WelcomePlan, TheModelFollowsTheSessionsUser)
{
    // Declared before the model, so the model finds it on construction and is destroyed first.
    HeldSession session;
    WelcomePlanModel model;
    EXPECT_FALSE(model.hasUser());
    EXPECT_EQ(model.lineReadyText(), kWaiting);

    UserInfo bought = user("P", "标准套餐", 3, 100LL << 30);
    bought.planExpire = 4102444800; // far ahead
    session.set(bought);
    EXPECT_TRUE(model.hasUser());
    // Label and expiry are compared with the summary itself, so this checks that the model passes
    // them on, not how they are worded.
    EXPECT_EQ(model.planLabel(), planSummaryOf(bought).planLabel);
    EXPECT_EQ(model.expiryText(), planSummaryOf(bought).remainingText);
    EXPECT_FALSE(model.expiryText().isEmpty());
    EXPECT_EQ(model.trafficText(), QStringLiteral("100 GB"));
    EXPECT_EQ(model.lineReadyText(), kCommon);

    // Signing out must clear the plan facts and bring back the waiting note, so nothing of the
    // earlier user stays on the page.
    session.set(std::nullopt);
    EXPECT_FALSE(model.hasUser());
    EXPECT_TRUE(model.planLabel().isEmpty());
    EXPECT_EQ(model.lineReadyText(), kWaiting);
}

TEST(RecoveryAction, EachStepDrawsItsKindAndOnlyTheAllowedDataFolderIsTappable)
{
    struct Case
    {
        QString label;
        std::optional<RecoveryActionKind> kind;
        bool tappableWhenNotAllowed;
    };
    // Two labels lead to exit, and the last one to no kind at all: a step without a kind draws no
    // icon but may still be tapped.
    const Case cases[] = {
        {QStringLiteral("复制诊断信息"), RecoveryActionKind::copyDiagnostics, true},
        {QStringLiteral("联系客服"), RecoveryActionKind::contactSupport, true},
        {QStringLiteral("退出"), RecoveryActionKind::exit, true},
        {QStringLiteral("关闭并重新打开本软件"), RecoveryActionKind::exit, true},
        {QStringLiteral("打开数据文件夹"), RecoveryActionKind::openDataFolder, false},
        {QStringLiteral("打开系统设置"), RecoveryActionKind::openSystemSettings, true},
        {QStringLiteral("打开安装目录"), RecoveryActionKind::openInstallFolder, true},
        {QStringLiteral("再次尝试"), std::nullopt, true},
    };
    QStringList icons;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(recoveryActionKindOf(c.label), c.kind);
        EXPECT_EQ(recoveryActionIcon(c.kind).isEmpty(), !c.kind.has_value());
        EXPECT_EQ(recoveryActionTappable(c.kind, false), c.tappableWhenNotAllowed);
        EXPECT_TRUE(recoveryActionTappable(c.kind, true));
        // Gathers the distinct icons. Seven rows have a kind, and the two exits share one, which
        // leaves six; if two kinds had the same icon, the count would fall to five.
        if (c.kind && !icons.contains(recoveryActionIcon(c.kind)))
            icons.append(recoveryActionIcon(c.kind));
    }
    EXPECT_EQ(icons.size(), 6) << "each kind has an icon of its own";

    // Permission starts out as not given, so the data folder button cannot be tapped until
    // setAllowed(true), although its kind is known as soon as the label is set.
    RecoveryActionButtonModel model;
    model.setLabel(QStringLiteral("打开数据文件夹"));
    EXPECT_EQ(model.kind(), QStringLiteral("openDataFolder"));
    EXPECT_FALSE(model.tappable());
    model.setAllowed(true);
    EXPECT_TRUE(model.tappable());
}

} // namespace
} // namespace bw
