// The ways into the shop from other screens as the running app wires them:
// a new account's welcome page with its plan card and line note, whose
// "了解套餐与升级" enters home on the shop tab; the blocked-account dialog's
// shop button; the LAN devices' "升级套餐", which closes the stack it sits in;
// the dashboard's shortcuts; and a resume while signed in, which asks the
// service once for the pending payment intent.
#include "road_harness.h"
#include "road_steps.h"
#include "road_test.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

// Both counts in the resume test filter on this one path, so the difference between them is made
// of pending-intent requests alone.
const QString kEntryPendingIntent = QStringLiteral("/client-api/v1/shop/pending-intent");

class ShopEntryRoad : public bw::e2e::RoadTest
{
};

// The shop tab in front: its summary card shows, the dashboard's connect
// control does not.
QCoro::Task<bool> shopShows(Road &r, QStringList &failures, const QString &after)
{
    // Both conditions have to hold in the same poll. The summary card alone could settle while the
    // dashboard's connect control still counts as showing, and a caller would then press on too
    // early.
    if (co_await Road::until(
            [&] { return r.settled(QStringLiteral("shopSummaryCard")) && !r.settled(QStringLiteral("connectButton")); },
            30s))
        co_return true;
    // The failure is recorded here, with the caller's wording of what was pressed, so callers test
    // the returned bool and add no message of their own.
    failures.append(after + QStringLiteral(" did not show the shop tab; shown: ") + r.visibleNames().join(u' '));
    co_return false;
}

QCoro::Task<bool> backToDashboard(Road &r, QStringList &failures)
{
    // A press that lands while the shop tab is still sliding in is taken by
    // the transition, so the rail is pressed again until the dashboard shows.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The wait runs only after an accepted press; a refused one moves straight on to the next
        // attempt. Three accepted presses give the dashboard at most 30 s.
        if (r.click(QStringLiteral("railItem_dashboard")) &&
            co_await Road::until([&] { return r.settled(QStringLiteral("connectButton")); }, 10s))
            co_return true;
    }
    failures.append(QStringLiteral("the dashboard did not come back; shown: ") + r.visibleNames().join(u' '));
    co_return false;
}

// Filled in by the road while the app runs and read by the test body after runApp returns. Broken
// steps go into failures; the other members are findings the test judges itself.
struct WelcomeSeen
{
    QStringList failures;
    QString note;
    // Starts as the failing value, so a road that stops before the welcome page cannot pass the
    // card check.
    bool cardShown = false;
};

// Each step needs the screen the previous one brought up, so the first failure records itself and
// ends the road. Both references are held across every co_await; the caller's frame has to outlive
// the coroutine, which it does by awaiting it.
QCoro::Task<void> registerAndLearnAboutPlans(Road &r, WelcomeSeen &seen)
{
    QStringList &failures = seen.failures;
    const QString email = QStringLiteral("newcomer@brindlewave.test");
    if (!co_await Road::until([&] { return r.settled(QStringLiteral("openRegisterButton")); }, 60s)) {
        failures.append(QStringLiteral("no way to register; shown: ") + r.visibleNames().join(u' '));
        co_return;
    }
    if (!r.click(QStringLiteral("openRegisterButton")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("registerEmailFieldInput")); }, 20s) ||
        !r.type(QStringLiteral("registerEmailFieldInput"), email) || !r.click(QStringLiteral("sendCodeButton"))) {
        failures.append(QStringLiteral("the register page took no e-mail"));
        co_return;
    }
    // Lives outside the poll because it carries the code from the successful poll to the typing
    // step.
    QString sent;
    const QByteArray path = "/verify-code?email=" + email.toUtf8() + "&type=register";
    // The result of the wait is dropped on purpose: a timeout leaves sent empty, and the next
    // check catches that.
    co_await Road::until(
        [&] {
            // No body, a body that is not JSON and an object without "code" all end as an empty
            // string, so the poll simply asks again until the code exists.
            const std::optional<QByteArray> body = r.serviceControlGet(path);
            sent = body ? QJsonDocument::fromJson(*body).object().value(QStringLiteral("code")).toString() : QString();
            return !sent.isEmpty();
        },
        20s);
    // The chain stops at the first field that refuses its text, so the submit button is pressed
    // only with all four filled. In the message, (code "") means no code ever came, while a filled
    // one points at a field or the button.
    if (sent.isEmpty() || !r.type(QStringLiteral("verifyCodeFieldInput"), sent) ||
        !r.type(QStringLiteral("registerPasswordFieldInput"), QStringLiteral("Newcomer-2026")) ||
        !r.type(QStringLiteral("registerConfirmFieldInput"), QStringLiteral("Newcomer-2026")) ||
        !r.type(QStringLiteral("inviteFieldInput"), QStringLiteral("DEMO2026")) ||
        !r.click(QStringLiteral("registerSubmit"))) {
        failures.append(QStringLiteral("the registration could not be entered (code \"") + sent + u'"' + u')');
        co_return;
    }
    if (!co_await Road::until(
            [&] {
                // The line notice is waited for as well because its text is read just below; the
                // button alone would not promise that it is there.
                return r.settled(QStringLiteral("welcomeLearnPlans")) && r.settled(QStringLiteral("lineReadyNotice"));
            },
            90s)) {
        failures.append(QStringLiteral("the welcome page never showed; shown: ") + r.visibleNames().join(u' '));
        co_return;
    }
    // Looked at once, with no wait of its own: the card has to be in place by the time the button
    // and the notice are. Card and note are both read before the press that leaves this page.
    seen.cardShown = r.settled(QStringLiteral("welcomePlanCard"));
    seen.note = r.text(QStringLiteral("lineReadyText"));
    co_await r.nextFrame(5s);
    r.snapshot(QStringLiteral("welcome-plan"));
    if (!r.click(QStringLiteral("welcomeLearnPlans")))
        failures.append(QStringLiteral("了解套餐与升级 could not be pressed"));
    else
        (void)co_await shopShows(r, failures, QStringLiteral("了解套餐与升级"));
}

TEST_F(ShopEntryRoad, ANewAccountsWelcomeShowsItsPlanAndLearningAboutPlansOpensTheShop)
{
    WelcomeSeen seen;
    // The quit sits after the awaited road, so it is reached on early co_return paths too; without
    // it the app would keep running and runApp would not come back. Capturing seen by reference
    // works because runApp ends before this frame does.
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        co_await registerAndLearnAboutPlans(r, seen);
        Road::requestQuit();
    });
    expectClean(seen.failures, code);
    EXPECT_TRUE(seen.cardShown) << "a signed-in newcomer has a plan card";
    // Only the opening words are compared, which leaves the rest of the note free to vary.
    EXPECT_TRUE(seen.note.startsWith(QStringLiteral("已为你开通"))) << seen.note.toStdString();
}

struct EntriesSeen
{
    QStringList failures;
    bool lanPagePopped = false;
    bool invitationShown = false;
};

QCoro::Task<void> openTheShopFromEachEntry(Road &r, EntriesSeen &seen)
{
    QStringList &failures = seen.failures;
    if (!co_await bw::e2e::signInAsDemo(r, failures))
        co_return;
    // The blocked-account dialog: its filled button is the shop's. A press
    // a busy machine answers late still brings its dialog, so a press is
    // given long enough for it before the next: a dialog arriving after the
    // road moved on covers the dashboard it means to press later.
    bool blocked = false;
    // Only the dialog's arrival counts as success; the results of the wait for the connect button
    // and of the press are ignored. At worst the loop takes three rounds of 20 s plus 40 s, 180 s
    // in all.
    for (int attempt = 0; attempt < 3 && !blocked; ++attempt) {
        co_await Road::until([&] { return r.settled(QStringLiteral("connectButton")); }, 20s);
        r.click(QStringLiteral("connectButton"));
        blocked = co_await Road::until([&] { return r.settled(QStringLiteral("accountBlockedButton_openShop")); }, 40s);
    }
    if (!blocked || !r.click(QStringLiteral("accountBlockedButton_openShop"))) {
        failures.append(QStringLiteral("connect never offered the blocked dialog's shop button"));
        co_return;
    }
    // The order matters: the way back is tried only once the shop has shown, and it leaves the
    // dashboard in front for the LAN step. Both helpers have recorded their own failure when they
    // return false.
    if (!co_await shopShows(r, failures, QStringLiteral("the blocked dialog's 立即续费")) ||
        !co_await backToDashboard(r, failures))
        co_return;

    // The LAN devices page over the dashboard: its "升级套餐" runs the
    // devices model's openShop from the page, as the banner's does.
    QQuickItem *line = r.item(QStringLiteral("lanDeviceCountLine"));
    // The page is opened by invoking a method by name, so renaming openPage in the QML breaks this
    // at run time, not at compile time. The null check comes first because invokeMethod needs an
    // object.
    if (!line || !QMetaObject::invokeMethod(line, "openPage") ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("lanDevicesPage")); }, 20s)) {
        failures.append(QStringLiteral("the LAN devices page did not open"));
        co_return;
    }
    QQuickItem *page = r.item(QStringLiteral("lanDevicesPage"));
    QObject *devices = page->property("model").value<QObject *>();
    // Q_ARG names QObject * because the argument type has to match the invoked method's parameter;
    // the page itself is a QQuickItem.
    if (!devices || !QMetaObject::invokeMethod(devices, "openShop", Q_ARG(QObject *, page))) {
        failures.append(QStringLiteral("the LAN devices page has no model to upgrade through"));
        co_return;
    }
    if (!co_await shopShows(r, failures, QStringLiteral("the LAN devices' 升级套餐")) ||
        !co_await backToDashboard(r, failures))
        co_return;
    // Read once the dashboard is back, since that is where the page was opened: a page merely out
    // of sight behind the shop tab would show again here. It is looked up by name, as the page
    // pointer need not outlive its stack.
    seen.lanPagePopped = !r.settled(QStringLiteral("lanDevicesPage"));

    // The dashboard's shortcuts.
    if (!r.click(QStringLiteral("dashboardAction_invite")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("invitationPage")); }, 20s)) {
        failures.append(QStringLiteral("邀请返利 did not open the invitation page; shown: ") +
                        r.visibleNames().join(u' '));
        co_return;
    }
    // Set before leaving the page, so trouble on the way back does not also read as a page that
    // never opened.
    seen.invitationShown = true;
    co_await r.nextFrame(5s);
    r.snapshot(QStringLiteral("dashboard-invitation"));
    if (!co_await bw::e2e::leavePage(r, QStringLiteral("invitationPage")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("connectButton")); }, 20s)) {
        failures.append(QStringLiteral("the invitation page did not go back; shown: ") + r.visibleNames().join(u' '));
        co_return;
    }
    co_await r.nextFrame(5s);
    if (!r.click(QStringLiteral("dashboardAction_shop")))
        failures.append(QStringLiteral("购买套餐 could not be pressed"));
    else
        (void)co_await shopShows(r, failures, QStringLiteral("购买套餐"));
}

TEST_F(ShopEntryRoad, TheBlockedDialogTheLanUpgradeAndTheShortcutsEachShowTheShop)
{
    // The account is changed before the app starts, so the sign-in already meets an expired
    // account. An assertion stops the test here, since no blocked dialog could be expected without
    // it.
    ASSERT_TRUE(road.serviceControl("POST", "/accounts",
                                    R"({"email":"demo@brindlewave.test","status":"expired","has_bought":true})"));
    EntriesSeen seen;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        co_await openTheShopFromEachEntry(r, seen);
        Road::requestQuit();
    });
    expectClean(seen.failures, code);
    EXPECT_TRUE(seen.lanPagePopped) << "the shop opened over the LAN page's stack without closing it";
    EXPECT_TRUE(seen.invitationShown);
}

struct ResumeSeen
{
    QStringList failures;
    // Equal starting values keep an early stop from passing: with neither set, -1 - (-1) is 0, and
    // with only before set to 2 it is -3; the test wants 1.
    qsizetype before = -1;
    qsizetype after = -1;
};

QCoro::Task<void> resumeSignedIn(Road &r, ResumeSeen &seen)
{
    QStringList &failures = seen.failures;
    qsizetype &before = seen.before;
    if (!co_await bw::e2e::signInAsDemo(r, failures))
        co_return;
    // Builds a predicate that searches the log only from a given offset. With from at 5000, a
    // matching line at 1200 is ignored and one at 5030 counts, so an earlier lifecycle line cannot
    // end the wait.
    const auto logged = [&r](const QString &line, qsizetype from) {
        return [&r, line, from] { return r.runtimeLog().indexOf(line, from) >= 0; };
    };
    // Taken before the window hides; an offset taken afterwards could already lie past the line
    // being waited for.
    const qsizetype start = r.runtimeLog().size();
    r.window()->hide();
    if (!co_await Road::until(logged(QStringLiteral("[lifecycle] hidden"), start), 10s)) {
        failures.append(QStringLiteral("hiding the window was not logged as hidden"));
        co_return;
    }
    // The baselines are taken while the window is hidden, so requests made by the sign-in are
    // already in them and only later ones raise the counts.
    before = r.serviceRequests(kEntryPendingIntent).size();
    const qsizetype refreshes = r.serviceRequests(QStringLiteral("/client-api/v1/user/info")).size();
    const qsizetype hidden = r.runtimeLog().size();
    r.window()->show();
    r.window()->requestActivate();
    if (!co_await Road::until(logged(QStringLiteral("[lifecycle] resumed"), hidden), 10s)) {
        failures.append(QStringLiteral("showing the window again was not logged as resumed"));
        co_return;
    }
    // The resume's session refresh and its intent probe start together.
    if (!co_await Road::until(
            [&] {
                return r.serviceRequests(kEntryPendingIntent).size() > before &&
                       r.serviceRequests(QStringLiteral("/client-api/v1/user/info")).size() > refreshes;
            },
            20s))
        failures.append(QStringLiteral("the resume asked for no pending intent"));
    co_await r.nextFrame(5s);
    // Counted again after another frame rather than reused from the wait, which is content with
    // one or more. With before at 1, a second probe logged by now gives 3 and a difference of 2,
    // which fails the test.
    seen.after = r.serviceRequests(kEntryPendingIntent).size();
}

TEST_F(ShopEntryRoad, AResumeWhileSignedInAsksOnceForThePendingIntent)
{
    ResumeSeen seen;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        co_await resumeSignedIn(r, seen);
        Road::requestQuit();
    });
    expectClean(seen.failures, code);
    EXPECT_EQ(seen.after - seen.before, 1) << "one resume, one probe";
}

// The demo account's dashboard card: the badge names the plan's type, and
// once the plan has run out on the service, the card's own refresh turns
// card and badge to the error colours.
struct CardSeen
{
    QStringList failures;
    QString badge;
    // Both attention flags start opposite to what the test expects, so a road that ends early
    // fails on them too.
    bool attentionBefore = true;
    bool attentionAfter = false;
    bool errorColoured = false;
};

QCoro::Task<void> expireThePlanAndRefreshTheCard(Road &r, CardSeen &seen)
{
    if (!co_await bw::e2e::signInAsDemo(r, seen.failures))
        co_return;
    if (!co_await Road::until([&] { return r.settled(QStringLiteral("accountRefreshButton")); }, 20s)) {
        seen.failures.append(QStringLiteral("the account card has no refresh; shown: ") + r.visibleNames().join(u' '));
        co_return;
    }
    QQuickItem *card = r.item(QStringLiteral("accountPlanCard"));
    // Model, badge and box are kept as raw pointers across the refresh below. This relies on the
    // card being updated in place; if a refresh rebuilt these items, they would have to be looked
    // up again.
    QObject *model = card ? card->property("model").value<QObject *>() : nullptr;
    QQuickItem *badge = r.item(QStringLiteral("planBadge"));
    QQuickItem *box = r.item(QStringLiteral("accountSummaryBox"));
    if (!model || !badge || !box) {
        seen.failures.append(QStringLiteral("the account card is not whole"));
        co_return;
    }
    seen.badge = r.text(QStringLiteral("planBadgeText"));
    // The calm state is recorded before the service is touched, so the later change can be put
    // down to the expiry.
    seen.attentionBefore = model->property("attention").toBool();
    // The service has to know of the expiry before the press, or the refresh would fetch the plan
    // as it was.
    if (!r.serviceControl("POST", "/accounts", R"({"email":"demo@brindlewave.test","plan_expire":1700000000})") ||
        !r.click(QStringLiteral("accountRefreshButton"))) {
        seen.failures.append(QStringLiteral("the plan could not be run out and the card refreshed"));
        co_return;
    }
    // Model and badge are both required, because a model that has changed does not prove that the
    // badge follows it. A timeout is kept as false for the test to report.
    seen.attentionAfter = co_await Road::until(
        [&] { return model->property("attention").toBool() && badge->property("attention").toBool(); }, 30s);
    const QColor badgeColour = badge->property("color").value<QColor>();
    QObject *border = box->property("border").value<QObject *>();
    // No colour value is written down here: the border must equal the badge, and the box's fill
    // must differ from it. A box painted wholly in the badge's colour therefore fails, as does a
    // missing border object.
    seen.errorColoured = border && border->property("color").value<QColor>() == badgeColour &&
                         box->property("color").value<QColor>() != badgeColour;
    co_await r.nextFrame(5s);
    r.snapshot(QStringLiteral("account-card-expired"));
}

TEST_F(ShopEntryRoad, TheDemoCardNamesItsPlanTypeAndAnExpiredPlanTurnsItToTheErrorColours)
{
    CardSeen seen;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        co_await expireThePlanAndRefreshTheCard(r, seen);
        Road::requestQuit();
    });
    expectClean(seen.failures, code);
    // The badge shows the plan type's label; "标准套餐" is the plan's own name.
    EXPECT_EQ(seen.badge, QStringLiteral("个人套餐"));
    EXPECT_FALSE(seen.attentionBefore);
    EXPECT_TRUE(seen.attentionAfter);
    EXPECT_TRUE(seen.errorColoured) << "the card's border and the badge share the error colour";
}

} // namespace
