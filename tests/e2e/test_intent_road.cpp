// The account's payment intents as the running app keeps them: a start of
// the app with a session kept from an earlier run asks the service once for
// the pending intent and shows what it finds on the dashboard; a split
// purchase made in the shop is followed by the dashboard's banners, and a
// sign-out forgets both the pending and the blocked intent.
#include "road_harness.h"
#include "road_steps.h"
#include "road_test.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

// The same path serves as the match of the fault rules and as the filter that counts logged
// requests, so the answers given and the probes counted concern one endpoint.
const QString kPendingIntent = QStringLiteral("/client-api/v1/shop/pending-intent");

// Adds nothing to its base; the distinct name groups these tests in the output. The road the tests
// drive comes from the base.
class IntentRoad : public bw::e2e::RoadTest
{
};

// Whether a logged request carried a session token (a fault rule answers
// before the service checks it, so the header is what tells).
bool carriesToken(const QByteArray &line)
{
    // Header names are case-insensitive, so the whole logged line is lowered before the search.
    // The quotes belong to the needle: it matches the header as a quoted key, and tells that a
    // token was sent, not which one.
    return line.toLower().contains("\"authorization\"");
}

// Builds the fault rule that makes the service answer the pending-intent request with these two
// intents. An empty pending object gives has_pending false and a null intent; blocked goes in as
// it comes, so a default QJsonValue becomes null and means there is none.
QByteArray pendingReply(const QJsonObject &pending, const QJsonValue &blocked)
{
    // has_pending is derived from the object itself, so the flag and the intent cannot contradict
    // each other in the reply.
    QJsonObject data{{QStringLiteral("has_pending"), !pending.isEmpty()},
                     {QStringLiteral("intent"), pending.isEmpty() ? QJsonValue() : QJsonValue(pending)},
                     {QStringLiteral("blocked_intent"), blocked}};
    // Code 0 together with data is the answer from which the app shows an intent; the sign-out
    // drive later uses another code without data for the failing case.
    QJsonObject rule{{QStringLiteral("path"), kPendingIntent},
                     {QStringLiteral("action"), QStringLiteral("code")},
                     {QStringLiteral("code"), 0},
                     {QStringLiteral("data"), data}};
    return QJsonDocument(rule).toJson(QJsonDocument::Compact);
}

// The first run: the demo account signs in and the app is quit, as a user
// who comes back later does.
const bool kSignInAndQuit = bw::e2e::registerChildDrive(
    QStringLiteral("sign-in-and-quit"), [](Road &r, QStringList &failures) -> QCoro::Task<void> {
        (void)co_await bw::e2e::signInAsDemo(r, failures);
        // Reached whether or not the sign-in worked, so a failed one still ends the child run; the
        // reason travels back in the failures list, which the test checks before the exit code.
        Road::requestQuit();
    });

// Filled while the app runs and judged after runApp has returned. The defaults fail the test when
// the drive stops early: probes stays at -1, which differs both from the expected 1 and from a
// counted 0.
struct RestartSeen
{
    QStringList failures;
    bool loginShown = false;
    qsizetype probes = -1;
    bool signedRequest = false;
    QString title;
    QString text;
};

// Checks the second start in order: home, banner, then the count of probes. It returns at the
// first step that fails and leaves quitting to the caller, so no path out of it can keep the app
// running. probesBefore is the count taken before this start.
QCoro::Task<void> startAgainSignedIn(Road &r, RestartSeen &seen, qsizetype probesBefore)
{
    // Home comes back without the login page: the session was kept.
    const bool home = co_await Road::until(
        [&] {
            // Latched on each poll: a login page that shows briefly and then gives way to home
            // still counts as shown, which a single look at the end would miss.
            seen.loginShown = seen.loginShown || r.settled(QStringLiteral("loginPage"));
            return r.settled(QStringLiteral("homePage")) && r.settled(QStringLiteral("connectButton"));
        },
        90s);
    if (!home || seen.loginShown) {
        seen.failures.append(QStringLiteral("the second start did not come back signed in; shown: ") +
                             r.visibleNames().join(u' '));
        co_return;
    }
    if (!co_await Road::until([&] { return r.settled(QStringLiteral("intentProgressBanner")); }, 30s)) {
        seen.failures.append(QStringLiteral("the pending intent the service holds is not shown; shown: ") +
                             r.visibleNames().join(u' '));
        co_return;
    }
    seen.title = r.text(QStringLiteral("intentProgressBannerTitle"));
    seen.text = r.text(QStringLiteral("intentProgressBannerText"));
    // The start's session refresh has answered by the time home shows it; a
    // frame later nothing else of the start-up is left to ask.
    co_await r.nextFrame(5s);
    r.snapshot(QStringLiteral("intent-restart-banner"));
    // Counted after the extra frame, so a second probe sent during the start-up has its chance to
    // appear. The log also holds the first run's requests, hence the subtraction: with 1 before
    // and 2 now, this start made 1.
    const QList<QByteArray> lines = r.serviceRequests(kPendingIntent);
    seen.probes = lines.size() - probesBefore;
    if (!lines.isEmpty())
        seen.signedRequest = carriesToken(lines.last());
}

TEST_F(IntentRoad, ASecondStartSignedInAsksOnceForThePendingIntentAndShowsIt)
{
#ifndef BW_ROAD_SECRET_SERVICE
    // GTEST_SKIP returns from the test body, so in such a build the rest is compiled but does not
    // run.
    GTEST_SKIP() << "built without a secret service client: a session is kept for one run only";
#endif
    if (!road.hasCredentialStore() && QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon for a secret service: a session is kept for one run only";
    // The skip above needs both the store and dbus-daemon to be missing. When the daemon is
    // installed and the road still has no store, the test fails here instead of being passed over.
    ASSERT_TRUE(road.hasCredentialStore()) << "the road has no secret service to keep the session in";
    // The name must be the one the drive was registered under. The run's end is asserted before
    // its failures and exit code, since those describe a finished run.
    const Road::ChildRun first = road.runAppInChild(QStringLiteral("sign-in-and-quit"), 240s);
    ASSERT_TRUE(first.ended);
    ASSERT_TRUE(first.failures.isEmpty()) << first.failures.join(u'\n').toStdString();
    ASSERT_EQ(first.exitCode, 0);

    // What the service holds for the account now: one payment of two made.
    const QJsonObject pending{{QStringLiteral("intent_id"), "4711"},
                              {QStringLiteral("shop_name"), QStringLiteral("年付尊享")},
                              {QStringLiteral("target_amount"), "1288.00"},
                              {QStringLiteral("paid_amount"), 999},
                              {QStringLiteral("remaining_amount"), "289.00"},
                              {QStringLiteral("paid_count"), 1},
                              {QStringLiteral("chunk_count"), 2},
                              {QStringLiteral("status"), QStringLiteral("pending")}};
    // Set between the two runs: the first sign-in got the service's own answer, and the second
    // start finds this intent. The null blocked intent leaves the progress banner as the one to
    // expect.
    ASSERT_TRUE(road.serviceFault(pendingReply(pending, QJsonValue())));
    // Taken after the child run has ended, so none of its requests can be counted as the second
    // start's.
    const qsizetype probesBefore = road.serviceRequests(kPendingIntent).size();

    RestartSeen seen;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        co_await startAgainSignedIn(r, seen, probesBefore);
        Road::requestQuit();
    });
    expectClean(seen.failures, code);
    EXPECT_EQ(seen.probes, 1) << "the start-up asks once";
    EXPECT_TRUE(seen.signedRequest) << "the start-up's probe went out with the kept session";
    EXPECT_EQ(seen.title, QStringLiteral("订单未付清，余额已锁定"));
    // The reply mixes its number forms on purpose of coverage here: 999 is sent as a number and
    // 1288.00 and 289.00 as strings, and all three must read with two decimals. They add up: 1288
    // - 999 = 289.
    EXPECT_EQ(seen.text, QStringLiteral("已支付 ¥999.00 / ¥1288.00，剩余 ¥289.00 未付"));
}

// From the shop's first tab: 年付尊享, above the single-payment limit, paid
// by Alipay in payments; the split-order page of the new intent shows, and
// its number is read from it.
QCoro::Task<qint64> buyInPayments(Road &r, QStringList &failures)
{
    // The conditions run left to right and stop at the first that fails, so a press is made once
    // the thing before it has shown. Zero is returned for no intent, and the caller goes on for a
    // positive number alone.
    if (!r.click(QStringLiteral("railItem_shop")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("shopSummaryCard")); }, 30s) ||
        !r.click(QStringLiteral("shopTabButton0")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("shopTab0")); }, 10s)) {
        failures.append(QStringLiteral("the shop's first tab never showed; shown: ") + r.visibleNames().join(u' '));
        co_return 0;
    }
    QQuickItem *buy = nullptr;
    co_await Road::until(
        [&] {
            // Every plan card uses the same object names for its title and button, so a lookup by
            // name in the whole window could pair one plan's title with another's button. The
            // search therefore starts anew inside each card.
            for (QQuickItem *card : r.items(QStringLiteral("planCard"))) {
                QQuickItem *title = nullptr;
                QQuickItem *button = nullptr;
                QList<QQuickItem *> below = card->childItems();
                // A breadth-first walk: items are taken from the front and their children added at
                // the back, so the title and button are found however deep the card nests them.
                while (!below.isEmpty()) {
                    QQuickItem *i = below.takeFirst();
                    if (i->objectName() == QLatin1String("planTitle"))
                        title = i;
                    else if (i->objectName() == QLatin1String("planBuyButton"))
                        button = i;
                    below += i->childItems();
                }
                if (title && button && title->property("text").toString() == QStringLiteral("年付尊享"))
                    buy = button;
            }
            return buy != nullptr;
        },
        20s);
    if (!r.clickItem(buy)) {
        failures.append(QStringLiteral("年付尊享 has no buy button to press"));
        co_return 0;
    }
    // An advice dialog may come first; this user goes on.
    if (!co_await Road::until(
            [&] {
                return r.settled(QStringLiteral("paymentMethod_alipay")) ||
                       r.settled(QStringLiteral("adviceProceedButton"));
            },
            20s)) {
        failures.append(QStringLiteral("no confirmation sheet for 年付尊享; shown: ") + r.visibleNames().join(u' '));
        co_return 0;
    }
    // Both outcomes of the wait above end at the same place: with no advice this block is skipped,
    // and with one the payment methods are waited for again after it is accepted.
    if (r.settled(QStringLiteral("adviceProceedButton")) &&
        (!r.click(QStringLiteral("adviceProceedButton")) ||
         !co_await Road::until([&] { return r.settled(QStringLiteral("paymentMethod_alipay")); }, 20s))) {
        failures.append(QStringLiteral("the advice did not lead to the sheet; shown: ") + r.visibleNames().join(u' '));
        co_return 0;
    }
    if (!r.click(QStringLiteral("paymentMethod_alipay")) ||
        !co_await Road::until([&] { return r.item(QStringLiteral("confirmPayButton")) &&
                                           r.item(QStringLiteral("confirmPayButton"))->isEnabled(); }, 10s) ||
        !r.click(QStringLiteral("confirmPayButton"))) {
        failures.append(QStringLiteral("the sheet could not be confirmed by Alipay; it reads ") +
                        r.text(QStringLiteral("confirmPayButton")));
        co_return 0;
    }
    // "套餐金额超过单笔上限": its second button starts the payments.
    if (!co_await Road::until([&] { return r.text(QStringLiteral("paymentDialogButton_1")) ==
                                           QStringLiteral("开始分笔支付"); }, 20s) ||
        !r.click(QStringLiteral("paymentDialogButton_1"))) {
        failures.append(QStringLiteral("no split payment was offered; shown: ") + r.visibleNames().join(u' '));
        co_return 0;
    }
    // Takes the digits after the first # sign, so a line holding #5012 gives 5012. Being static,
    // the expression is built once and reused by later polls and calls.
    static const QRegularExpression number(QStringLiteral("#(\\d+)"));
    qint64 id = 0;
    if (!co_await Road::until(
            [&] {
                const QRegularExpressionMatch m = number.match(r.text(QStringLiteral("splitOrderNumberLine")));
                // Set back to 0 on a poll without a match, so the page showing before its number
                // is filled in does not end the wait.
                id = m.hasMatch() ? m.captured(1).toLongLong() : 0;
                return r.settled(QStringLiteral("splitOrderPage")) && id > 0;
            },
            30s))
        failures.append(QStringLiteral("the split-order page did not show the new intent; shown: ") +
                        r.visibleNames().join(u' '));
    co_return id;
}

QCoro::Task<bool> dashboardShown(Road &r, QStringList &failures)
{
    // A press that fails moves straight to the next attempt, and one that succeeds gets 10 s for
    // the connect button to show; after three attempts the failure is noted.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (r.click(QStringLiteral("railItem_dashboard")) &&
            co_await Road::until([&] { return r.settled(QStringLiteral("connectButton")); }, 10s))
            co_return true;
    }
    failures.append(QStringLiteral("the dashboard did not show; shown: ") + r.visibleNames().join(u' '));
    co_return false;
}

QCoro::Task<bool> signOut(Road &r, QStringList &failures)
{
    // A press while the tools tab still slides in is taken by the slide, so
    // the row is pressed again until its question shows.
    bool asked = r.click(QStringLiteral("railItem_tools"));
    // The loop ends in three ways: the question shows, the row does not come within 20 s, or the
    // attempts run out. That is why the question is looked for once more below.
    for (int attempt = 0; asked && attempt < 3; ++attempt) {
        asked = co_await Road::until([&] { return r.settled(QStringLiteral("toolsRow_signOut")); }, 20s);
        if (asked && r.click(QStringLiteral("toolsRow_signOut")) &&
            co_await Road::until([&] { return r.settled(QStringLiteral("toolsConfirmAccept")); }, 5s))
            break;
    }
    if (!r.settled(QStringLiteral("toolsConfirmAccept")) || !r.click(QStringLiteral("toolsConfirmAccept")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("loginPage")); }, 60s)) {
        failures.append(QStringLiteral("the sign-out did not reach the login page; shown: ") +
                        r.visibleNames().join(u' '));
        co_return false;
    }
    co_return true;
}

// The defaults are the failing values: should the drive stop before the last look at the
// dashboard, anyShownAfter is still true and cannot pass for a forgotten intent.
struct SignOutSeen
{
    QStringList failures;
    qint64 intentId = 0;
    bool bothShown = false;
    bool anyShownAfter = true;
    qsizetype probesAfter = 0;
};

// A banner may exist as an item while hidden, so finding it by name is not enough. The name must
// be Latin-1.
bool bannerShown(const Road &r, const char *name)
{
    QQuickItem *banner = r.item(QString::fromLatin1(name));
    return banner && banner->isVisible();
}

// Brings both intents onto the dashboard, signs out, signs in again with the probe failing, and
// looks whether either banner returns. Showing both first matters: without it, their absence at
// the end would prove nothing about the sign-out.
QCoro::Task<void> splitThenSignOut(Road &r, SignOutSeen &seen)
{
    QStringList &failures = seen.failures;
    if (!co_await bw::e2e::signInAsDemo(r, failures))
        co_return;
    seen.intentId = co_await buyInPayments(r, failures);
    if (seen.intentId <= 0)
        co_return;
    // Closing the split-order page asks for the pending intent again; the
    // service then also names an older intent it stopped after one payment.
    const QJsonObject pending{{QStringLiteral("intent_id"), seen.intentId},
                              {QStringLiteral("shop_name"), QStringLiteral("年付尊享")},
                              {QStringLiteral("target_amount"), 1288},
                              {QStringLiteral("paid_amount"), 0},
                              {QStringLiteral("remaining_amount"), 1288},
                              {QStringLiteral("chunk_count"), 2},
                              {QStringLiteral("status"), QStringLiteral("pending")}};
    // The offset keeps the blocked intent's number apart from the pending one's: with 7 pending,
    // 107 is blocked. The app thus holds two separate intents to forget.
    const QJsonObject blocked{{QStringLiteral("intent_id"), seen.intentId + 100},
                              {QStringLiteral("shop_name"), QStringLiteral("企业专线")},
                              {QStringLiteral("target_amount"), 1999},
                              {QStringLiteral("paid_amount"), 999},
                              {QStringLiteral("remaining_amount"), 1000},
                              {QStringLiteral("status"), QStringLiteral("blocked")},
                              {QStringLiteral("needs_manual_intervention"), true}};
    // The rule must stand before the page is closed, since the closing itself sends the probe that
    // is to receive it.
    if (!r.serviceFault(pendingReply(pending, blocked))) {
        failures.append(QStringLiteral("the service took no fault rule"));
        co_return;
    }
    // The wait below looks for growth over this count, because the shop and the purchase may have
    // sent probes of their own already.
    const qsizetype before = r.serviceRequests(kPendingIntent).size();
    if (!co_await bw::e2e::leavePage(r, QStringLiteral("splitOrderPage")) ||
        !co_await Road::until([&] { return r.serviceRequests(kPendingIntent).size() > before; }, 20s)) {
        failures.append(QStringLiteral("closing the split-order page asked for no pending intent"));
        co_return;
    }
    if (!co_await dashboardShown(r, failures))
        co_return;
    seen.bothShown = co_await Road::until(
        [&] { return bannerShown(r, "intentProgressBanner") && bannerShown(r, "intentManualBanner"); }, 20s);
    co_await r.nextFrame(5s);
    r.snapshot(QStringLiteral("intent-both-banners"));
    if (!seen.bothShown) {
        failures.append(QStringLiteral("the dashboard does not show both intents; shown: ") +
                        r.visibleNames().join(u' '));
        co_return;
    }

    if (!co_await signOut(r, failures))
        co_return;
    // Signed in again, the service can no longer tell: a failed probe keeps
    // what the app last knew, which after the sign-out must be nothing.
    (void)r.serviceControl("DELETE", "/faults", "");
    QJsonObject failing{{QStringLiteral("path"), kPendingIntent},
                        {QStringLiteral("action"), QStringLiteral("code")},
                        {QStringLiteral("code"), 1500}};
    // In place before the second sign-in: a successful answer at that point would replace what the
    // app remembers, and hide whether the sign-out had cleared it.
    if (!r.serviceFault(QJsonDocument(failing).toJson(QJsonDocument::Compact))) {
        failures.append(QStringLiteral("the service took no fault rule"));
        co_return;
    }
    if (!r.type(QStringLiteral("emailFieldInput"), QStringLiteral("demo@brindlewave.test")) ||
        !r.type(QStringLiteral("passwordFieldInput"), QStringLiteral("demo-pass-2026")) ||
        !r.click(QStringLiteral("loginSubmit")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("homePage")); }, 90s)) {
        failures.append(QStringLiteral("the second sign-in did not reach home; shown: ") +
                        r.visibleNames().join(u' '));
        co_return;
    }
    // Entering the shop asks for the pending intent, which fails now.
    const qsizetype probes = r.serviceRequests(kPendingIntent).size();
    if (!r.click(QStringLiteral("railItem_shop")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("shopSummaryCard")); }, 30s) ||
        !co_await Road::until([&] { return r.serviceRequests(kPendingIntent).size() > probes; }, 20s)) {
        failures.append(QStringLiteral("the shop asked for no pending intent after the sign-in"));
        co_return;
    }
    // Evidence that the failing answer was asked for in this session; the test requires at least 1
    // and not exactly 1, as further probes do no harm here.
    seen.probesAfter = r.serviceRequests(kPendingIntent).size() - probes;
    if (!co_await dashboardShown(r, failures))
        co_return;
    co_await r.nextFrame(5s);
    // An absence cannot be waited for, so it is read once, after the probe was logged, the
    // dashboard has shown and one more frame was awaited. Either banner is enough to fail the
    // test.
    seen.anyShownAfter = bannerShown(r, "intentProgressBanner") || bannerShown(r, "intentManualBanner");
    r.snapshot(QStringLiteral("intent-after-sign-out"));
}

TEST_F(IntentRoad, ASignOutForgetsThePendingAndTheBlockedIntent)
{
    SignOutSeen seen;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        co_await splitThenSignOut(r, seen);
        Road::requestQuit();
    });
    expectClean(seen.failures, code);
    EXPECT_GT(seen.intentId, 0);
    EXPECT_TRUE(seen.bothShown);
    EXPECT_GE(seen.probesAfter, 1);
    EXPECT_FALSE(seen.anyShownAfter) << "an intent of the signed-out session came back";
    // The sign-out forgets the intents here; the service keeps its own, so
    // the account can go on paying after signing in again.
    EXPECT_TRUE(road.serviceRequests(QStringLiteral("/intent-cancel/") + QString::number(seen.intentId)).isEmpty());
    const std::optional<QByteArray> orders = road.serviceControlGet("/orders");
    // Asserted rather than expected, because the optional is dereferenced right below.
    ASSERT_TRUE(orders.has_value());
    bool chunkOpen = false;
    // The list is accepted either as a bare array or under the orders key of an object; any other
    // shape gives an empty list, and chunkOpen stays false.
    const QJsonValue list = QJsonDocument::fromJson(*orders).isArray()
                                ? QJsonValue(QJsonDocument::fromJson(*orders).array())
                                : QJsonDocument::fromJson(*orders).object().value(QStringLiteral("orders"));
    // One order that belongs to the intent and still awaits payment is enough. An order without an
    // intent_id reads as 0, which does not equal a positive intent number.
    for (const QJsonValue &order : list.toArray())
        chunkOpen = chunkOpen || (order[QStringLiteral("intent_id")].toInteger() == seen.intentId &&
                                  order[QStringLiteral("status")].toString() == QStringLiteral("pending_payment"));
    EXPECT_TRUE(chunkOpen) << orders->left(2000).toStdString();
}

} // namespace
