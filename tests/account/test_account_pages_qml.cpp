// The account and invitation pages in a real (offscreen) window over a fake
// session: signed out, signed in with and without the developer rows, and the
// invitation page's cards.
//
// With BW_SCREENSHOT_DIR set, the pictures of the pages go there.

#include "account/account_pages_qml.h"
#include "controls/page_text.h"
#include "models/state/global_state.h"
#include "shell/app_shell_qml.h"
#include "support/fake_page_neighbours.h"
#include "support/qml_window.h"

#include <QQuickItem>

namespace bw {
namespace {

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

UserInfo demoUser()
{
    UserInfo u;
    u.email = QStringLiteral("demo@brindlewave.test");
    u.planName = QStringLiteral("标准套餐");
    u.serviceClass = 1;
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
    void SetUp() override
    {
        registerAppShellQmlType();
        registerPageTextQmlTypes();
        registerAccountPagesQmlTypes();
    }
    QString textOf(const char *name) const
    {
        QQuickItem *item = w.item(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    test::FakeAccountSession session;
    test::QmlWindow w{QStringLiteral(BW_QML_MODULE_DIR "/Brindlewave")};
};

TEST_F(AccountPagesQml, TheAccountPageSignedOutShowsOnlyItsNotice)
{
    ASSERT_TRUE(w.load(window("AccountPage")));
    EXPECT_TRUE(w.shown(QStringLiteral("accountSignedOut")));
    EXPECT_FALSE(w.shown(QStringLiteral("accountSignOut")));
}

TEST_F(AccountPagesQml, TheAccountPageShowsTheDeveloperRowsAfterSevenTaps)
{
    session.signIn(demoUser());
    ASSERT_TRUE(w.load(window("AccountPage")));
    ASSERT_TRUE(w.shown(QStringLiteral("accountSignOut")));
    EXPECT_EQ(textOf("accountEmail"), QStringLiteral("demo@brindlewave.test"));
    EXPECT_TRUE(textOf("accountVersion").startsWith(QStringLiteral("Brindlewave v")));
    EXPECT_FALSE(w.shown(QStringLiteral("accountTrafficSource")));
    w.frame();
    w.saveShot(QStringLiteral("account-page.png"));
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(w.click(QStringLiteral("accountVersionRow")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("accountTrafficSource")); }));
    EXPECT_TRUE(w.shown(QStringLiteral("accountLineDiagnostics")));
    w.saveShot(QStringLiteral("account-page-developer.png"));
}

TEST_F(AccountPagesQml, TheInvitationPageShowsItsCardsForTheBody)
{
    session.signIn(demoUser());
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
