// The account and invitation pages in a real (offscreen) window over a fake
// session: signed out, signed in with and without the developer rows, and the
// invitation page's cards.
//
// With BW_SCREENSHOT_DIR set, the pictures of the pages go there.

#include "account/account_pages_qml.h"
#include "account/user_info.h"
#include "controls/page_text.h"
#include "models/state/global_state.h"
#include "controls/donut_chart.h"
#include "platform/preferences.h"
#include "shell/app_shell_qml.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/traffic_source_qml.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/scoped_package_info.h"
#include "support/build_paths.h"

#include <QQuickItem>

namespace bw {
namespace {

// Puts the named page type in place of %1, filling a window of fixed size so that the pictures are
// comparable between runs.
QString window(const char *page)
{
    return QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 720; height: 900; visible: true
            %1 { anchors.fill: parent }
        }
    )")
        .arg(QString::fromLatin1(page));
}

// The fake session with the real plan summary, so the cards show what a
// signed-in user sees.
class SummarisingSession final : public AccountSession
{
public:
    // The object installs itself as the process-wide session and removes itself when destroyed, so
    // only one should exist at a time and it must outlive the window that reads it.
    SummarisingSession() { setAccountSession(this); }
    ~SummarisingSession() override { setAccountSession(nullptr); }
    // Derived from user, so setting or clearing that one field keeps the state and the current
    // user in agreement.
    AuthState authState() const override { return user ? AuthState::authenticated : AuthState::unauthenticated; }
    std::optional<UserInfo> currentUser() const override { return user; }
    PlanSummary planSummaryOf(const std::optional<UserInfo> &u) const override
    {
        // The bw:: qualifier selects the free function. Without it the name would find this
        // member, which accepts a UserInfo through its optional parameter and would call itself
        // without end.
        return u ? bw::planSummaryOf(*u) : PlanSummary{};
    }
    QCoro::Task<std::optional<QString>> logout() override { co_return std::nullopt; }
    std::optional<UserInfo> user;
};

// A user with a bought plan and an invitation code, giving both pages something to show.
UserInfo demoUser()
{
    UserInfo u;
    u.email = QStringLiteral("demo@brindlewave.test");
    u.planName = QStringLiteral("标准套餐");
    u.planType = QStringLiteral("P");
    u.hasBought = true;
    u.serviceClass = 1;
    // Noon in local time, so the page's local date reads 2027-06-30 in whatever zone the test
    // runs.
    u.planExpire = QDateTime(QDate(2027, 6, 30), QTime(12, 0)).toSecsSinceEpoch();
    u.transferUsed = 3LL * 1024 * 1024 * 1024;
    u.transferTotal = 100LL * 1024 * 1024 * 1024;
    u.inviteCode = QStringLiteral("BW8K2Q");
    u.inviteNum = 5;
    u.paybackRate = 12.5;
    return u;
}

class AccountPagesQml : public ::testing::Test
{
protected:
    // The QML types must be registered before a test loads its window, or the import would not
    // resolve them.
    void SetUp() override
    {
        registerAppShellQmlType();
        registerPageTextQmlTypes();
        registerAccountPagesQmlTypes();
        // The developer row opens the traffic-source page.
        registerTrafficSourceQmlTypes();
        registerControlItemTypes();
    }
    QString textOf(const char *name) const
    {
        QQuickItem *item = w.item(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    test::ScopedPackageInfo package{{QStringLiteral("1.4.0"), QStringLiteral("57"), QString()}};
    SummarisingSession session;
    // Declared after the session, so it is destroyed first and no page outlives the session it
    // shows.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

// The session's user is left empty, which makes it report an unauthenticated state.
TEST_F(AccountPagesQml, TheAccountPageSignedOutShowsOnlyItsNotice)
{
    ASSERT_TRUE(w.load(window("AccountPage")));
    EXPECT_TRUE(w.shown(QStringLiteral("accountSignedOut")));
    EXPECT_FALSE(w.shown(QStringLiteral("accountSignOut")));
}

// The traffic-source row must be absent before the taps, so that its later appearance is due to
// them.
TEST_F(AccountPagesQml, TheAccountPageShowsTheDeveloperRowsAfterSevenTaps)
{
    session.user = demoUser();
    ASSERT_TRUE(w.load(window("AccountPage")));
    ASSERT_TRUE(w.shown(QStringLiteral("accountSignOut")));
    EXPECT_EQ(textOf("accountEmail"), QStringLiteral("demo@brindlewave.test"));
    EXPECT_EQ(textOf("accountVersion"), QStringLiteral("Brindlewave v1.4.0+57"));
    EXPECT_EQ(textOf("accountPlanLine0"), QStringLiteral("到期时间: 2027-06-30"));
    EXPECT_FALSE(w.shown(QStringLiteral("accountTrafficSource")));
    // Renders a frame first, so the saved picture shows the page as it was just checked.
    w.frame();
    w.saveShot(QStringLiteral("account-page.png"));
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(w.click(QStringLiteral("accountVersionRow")));
    // The rows may appear only after further event processing, so the test waits for them instead
    // of checking at once.
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountTrafficSource")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("accountLineDiagnostics")));
    w.saveShot(QStringLiteral("account-page-developer.png"));
}

// Needs a real StackView, because the row opens its page by pushing it. The clock, preferences and
// recorder are local to this test, as only the traffic-source page calls for them here.
TEST_F(AccountPagesQml, TheTrafficSourceRowPushesItsPageOnTheNavigator)
{
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    const ScopedOverride usePrefs(installedPreferences(), &prefs);
    TrafficSampleRecorder recorder;
    const ScopedOverride useRecorder(installedTrafficSampleRecorder(), &recorder);
    session.user = demoUser();
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 720; height: 900; visible: true
            StackView { objectName: "navigator"; anchors.fill: parent; initialItem: AccountPage {} }
        }
    )")));
    // The fake clock isn't advanced between clicks, so all seven taps fall in one five-second
    // window however slowly the machine runs.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(w.click(QStringLiteral("accountVersionRow")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountTrafficSource")); }));
    ASSERT_TRUE(w.click(QStringLiteral("accountTrafficSource")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("trafficSourcePage")); }));
    // Depth 2 means the account page is still below the pushed one, so it was a push and not a
    // replacement.
    EXPECT_EQ(w.item(QStringLiteral("navigator"))->property("depth").toInt(), 2);
    // The window belongs to the fixture and would outlive this test's locals. Closing it here
    // destroys the pages while the recorder, preferences and clock they may use still exist.
    w.window.reset();
}

// This row is reached without any taps, so it doesn't depend on developer mode.
TEST_F(AccountPagesQml, TheKeepBackgroundRowPushesItsPageWithTheStatusLine)
{
    session.user = demoUser();
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 720; height: 900; visible: true
            StackView { objectName: "navigator"; anchors.fill: parent; initialItem: AccountPage {} }
        }
    )")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountKeepBackground")); }));
    ASSERT_TRUE(w.click(QStringLiteral("accountKeepBackground")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("keepBackgroundStatus")); }));
    // The expected text says that the background limit is unknown. Together with the loading flag
    // checked below, it shows that the page has settled on this answer and isn't still asking.
    EXPECT_EQ(textOf("keepBackgroundStatus"), QStringLiteral("后台运行限制：未知"));
    EXPECT_EQ(w.item(QStringLiteral("keepBackgroundPage"))->property("title").toString(),
              QStringLiteral("保持后台连接"));
    EXPECT_FALSE(w.item(QStringLiteral("keepBackgroundPage"))->property("isLoading").toBool());
    w.saveShot(QStringLiteral("keep-background-page.png"));
    w.window.reset();
}

// With an invitation code present the code card and the copy button show and the empty card stays
// hidden. The rate of 12.5 keeps its fraction and gains a percent sign.
TEST_F(AccountPagesQml, TheInvitationPageShowsItsCardsForTheBody)
{
    session.user = demoUser();
    ASSERT_TRUE(w.load(window("InvitationPage")));
    EXPECT_TRUE(w.shown(QStringLiteral("inviteCodeCard")));
    EXPECT_TRUE(w.shown(QStringLiteral("inviteCopyAll")));
    EXPECT_FALSE(w.shown(QStringLiteral("inviteEmptyCard")));
    EXPECT_EQ(textOf("inviteCode"), QStringLiteral("BW8K2Q"));
    EXPECT_EQ(textOf("inviteLinkLabel0"), QStringLiteral("注册链接"));
    EXPECT_EQ(textOf("inviteRate"), QStringLiteral("12.5%"));
    w.frame();
    w.saveShot(QStringLiteral("invitation-page.png"));
}

} // namespace
} // namespace bw
