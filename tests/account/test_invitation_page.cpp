// The invitation page: which links show and get copied for 0, 1 and several
// registration links, the body for a missing code or no invitations left, the
// rebate ratio's text, and the copies with their notices.

#include "account/invitation_page_model.h"
#include "models/state/global_state.h"
#include "support/fake_page_neighbours.h"
#include "support/recording_clipboard.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Appears in a link only when there are no registration links to use, as in the "none" case.
const QString kHost = QStringLiteral("site.test");

// Numbers the links from 1: urls(3) gives 线路1 to 线路3 at r1.test to r3.test, so a test can tell by
// the host which ones were picked.
QList<RegisterUrl> urls(int n)
{
    QList<RegisterUrl> out;
    for (int i = 1; i <= n; ++i)
        out.append({QStringLiteral("线路%1").arg(i), QStringLiteral("https://r%1.test/reg").arg(i)});
    return out;
}

// No link falls back to the default one on the host, and a single link keeps its own name. Of
// several, the first and last are shown under a main and a spare label; with three, r2.test is
// left out.
TEST(InvitationLinks, ShowTheDefaultTheOneOrTheFirstAndLast)
{
    struct Case
    {
        const char *name;
        QList<RegisterUrl> urls;
        QList<InviteLink> links;
    };
    const Case cases[] = {
        {"none", {}, {{QStringLiteral("注册链接"), QStringLiteral("https://site.test/auth/register?code=AB12")}}},
        {"one", urls(1), {{QStringLiteral("线路1"), QStringLiteral("https://r1.test/reg?code=AB12")}}},
        {"three", urls(3),
         {{QStringLiteral("主链接（线路1）"), QStringLiteral("https://r1.test/reg?code=AB12")},
          {QStringLiteral("备用链接（线路3）"), QStringLiteral("https://r3.test/reg?code=AB12")}}},
        {"a query is kept as is", {{QStringLiteral("q"), QStringLiteral("https://q.test/r?src=app")}},
         {{QStringLiteral("q"), QStringLiteral("https://q.test/r?src=app?code=AB12")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inviteLinks(QStringLiteral("AB12"), c.urls, kHost), c.links);
    }
}

// One link stands bare between header and footer. Several get their labels and an extra hint to
// try the other one.
TEST(InvitationText, MatchesTheFixtureForOneAndSeveralLinks)
{
    const QString header = QStringLiteral("我的邀请注册链接（请复制到浏览器地址栏打开）：\n\n");
    const QString footer =
        QStringLiteral("\n请复制链接到手机浏览器（Safari / Chrome）地址栏打开注册，请勿在微信内直接点击打开。\n");
    EXPECT_EQ(invitationText(QStringLiteral("AB12"), urls(1), kHost),
              header + QStringLiteral("https://r1.test/reg?code=AB12\n") + footer);
    const QString three = invitationText(QStringLiteral("AB12"), urls(3), kHost);
    EXPECT_EQ(three, header
                         + QStringLiteral("主链接：https://r1.test/reg?code=AB12\n"
                                          "备用链接：https://r3.test/reg?code=AB12\n"
                                          "\n"
                                          "如果其中一个链接打不开请尝试另一个。\n")
                         + footer);
    EXPECT_FALSE(three.contains(QStringLiteral("r2.test"))) << "the middle link is copied nowhere";
    EXPECT_TRUE(invitationText(QStringLiteral("X"), {}, kHost).endsWith(u'\n'));
}

TEST(InvitationRate, ShowsWholeOrOneDecimalAndADashForNothing)
{
    // Whole numbers show no decimal, and 12.25 goes up to "12.3%". Zero, negative and NaN rates
    // give a dash, but 0.04 is above zero and therefore shows as "0.0%" although it rounds to
    // nothing.
    const std::pair<double, const char *> cases[] = {
        {20, "20%"}, {12.5, "12.5%"}, {12.25, "12.3%"}, {0, "—"}, {-3, "—"}, {std::nan(""), "—"}, {0.04, "0.0%"},
    };
    for (const auto &[rate, text] : cases)
        EXPECT_EQ(paybackRateText(rate), QString::fromUtf8(text)) << rate;
}

// Checks the body chosen for four users first, then copies from a page of the last one.
TEST(InvitationPageModel, PicksItsBodyAndCopiesWithANotice)
{
    test::FakeAccountSession session;
    QObject navigator;
    // The global state keeps a pointer to this local object, so it is set back to null at the end
    // of the test.
    globalState().setNavigator(&navigator);
    test::RecordingClipboard board;
    const ScopedOverride useBoard(installedClipboard(), &board);

    struct Case
    {
        const char *name;
        std::optional<UserInfo> user;
        const char *body;
        const char *rate;
    };
    // Has invitations left but no code, so the body "none" can only come from the missing code.
    // The next two users are copies with one or two fields changed, which keeps the 20% rate for
    // all three.
    UserInfo noCode;
    noCode.inviteNum = 3;
    noCode.paybackRate = 20;
    UserInfo noneLeft = noCode;
    noneLeft.inviteCode = QStringLiteral("AB12");
    noneLeft.inviteNum = 0;
    UserInfo inviting = noneLeft;
    inviting.inviteNum = 2;
    const Case cases[] = {
        {"signed out", std::nullopt, "none", "—"},
        {"empty code", noCode, "none", "20%"},
        {"no invitations left", noneLeft, "zero", "20%"},
        {"inviting", inviting, "invite", "20%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The user is set before the page is built, and each row gets a new page, so no row
        // depends on a page noticing a change of user.
        session.signIn(c.user);
        InvitationPageModel page;
        EXPECT_EQ(page.body(), QString::fromLatin1(c.body));
        EXPECT_EQ(page.rateText(), QString::fromUtf8(c.rate));
        // Links exist exactly when the body is "invite"; the other bodies must leave the list
        // empty.
        EXPECT_EQ(page.links().isEmpty(), page.body() != QLatin1String("invite"));
    }

    QSignalSpy notices(&globalState(), &GlobalState::noticeRequested);
    // The session still holds the last row's user, who has the code AB12 and two invitations, so
    // both copies have something to copy.
    InvitationPageModel page;
    page.copyCode();
    page.copyInvitation();
    ASSERT_EQ(board.texts.size(), 2);
    EXPECT_EQ(board.texts.at(0), QStringLiteral("AB12"));
    // The line break at the end comes from the invitation text's footer and tells it apart from
    // the bare code.
    EXPECT_TRUE(board.texts.at(1).endsWith(u'\n'));
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(0).at(1).toString(), QStringLiteral("邀请码已复制"));
    EXPECT_EQ(notices.at(1).at(1).toString(), QStringLiteral("邀请信息已复制到剪贴板"));
    EXPECT_EQ(notices.at(1).at(3).toInt(), 4000);
    // Undone before the navigator goes out of scope, or later tests would find a pointer to a
    // destroyed object.
    globalState().setNavigator(nullptr);
}

} // namespace
} // namespace bw
