// The shop tab as the running app wires it: after the demo account signs in,
// the rail's "商店" shows the account's summary, the service's level notes,
// its tab labels and each plan in the tab of its category, and entering the
// tab asks for the pending payment intent. A plan bought from its card by
// balance goes through the advice, the confirmation sheet's payment controls
// and the plan sync to "购买成功", charged once. No shop seam is left to a
// placeholder.
#include "road_harness.h"
#include "road_steps.h"
#include "road_test.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

// Both tests run the app through the inherited `road`. Inside the run they add texts to a list of
// failures, and after it has ended they compare that list, the service's request log and the
// account's balance. The purchase is cut into helpers because the second test has to act between
// the open sheet and the tap that pays.
class WiredShop : public bw::e2e::RoadTest
{
};

// Searches depth first and takes a child before that child's own subtree, so the first match in
// that order wins. The root itself is not compared, and it must not be null because its children
// are read at once.
QQuickItem *namedBelow(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = namedBelow(child, name))
            return found;
    }
    return nullptr;
}

// The title of the plan card the named button sits in.
QString cardTitleOf(const Road &r, const QString &button)
{
    // Climbs from the button through its parents to the nearest planCard. If the button is not
    // found, the loop body does not run and the result is an empty string, which matches no
    // expected title.
    for (QQuickItem *i = r.item(button); i; i = i->parentItem())
        if (i->objectName() == QLatin1String("planCard")) {
            QQuickItem *title = namedBelow(i, QStringLiteral("planTitle"));
            return title ? title->property("text").toString() : QString();
        }
    return {};
}

// From the first tab: 月付基础 past its downgrade warning, up to the
// confirmation sheet's balance button.
QCoro::Task<bool> openBasicByBalance(Road &r, QStringList &failures)
{
    // The four steps below depend on each other, so the first that fails adds its text and ends
    // the helper with false. Within a step the click comes before the ||, so a refused click skips
    // the wait instead of using up its time limit.
    const QString buy = QStringLiteral("planBuyButton");
    if (!r.click(QStringLiteral("shopTabButton0")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("shopTab0")) && r.settled(buy); }, 10s)) {
        failures.append(QStringLiteral("the first tab never showed its plans"));
        co_return false;
    }
    // The button was found by its name alone, so the card around it is checked before anything is
    // clicked. Another plan would have another price and perhaps no downgrade warning, and the
    // later steps would then fail with misleading texts.
    if (cardTitleOf(r, buy) != QStringLiteral("月付基础")) {
        failures.append(QStringLiteral("the first buy button belongs to ") + cardTitleOf(r, buy));
        co_return false;
    }
    if (!r.click(buy) || !co_await Road::until([&] { return r.settled(QStringLiteral("adviceProceedButton")); }, 20s)) {
        failures.append(QStringLiteral("no downgrade warning for the lower plan; shown: ") + r.visibleNames().join(u' '));
        co_return false;
    }
    if (!r.click(QStringLiteral("adviceProceedButton")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("paymentMethod_balance")); }, 20s)) {
        failures.append(QStringLiteral("the confirmation sheet offers no balance; shown: ") + r.visibleNames().join(u' '));
        co_return false;
    }
    // The label is waited for because it changes only after the method is chosen. ¥15.00 is 1500
    // fen, the same amount the second test expects to be missing from the balance. Nothing is paid
    // here: the sheet is left open for the caller.
    if (!r.click(QStringLiteral("paymentMethod_balance")) ||
        !co_await Road::until([&] { return r.text(QStringLiteral("confirmPayButton")) == QStringLiteral("余额支付 ¥15.00"); },
                              10s)) {
        failures.append(QStringLiteral("the pay button reads ") + r.text(QStringLiteral("confirmPayButton")));
        co_return false;
    }
    co_return true;
}

// The result dialog of a purchase, read and closed.
QCoro::Task<bool> closePurchaseResult(Road &r, QStringList &failures)
{
    // The wait compares the exact title, so a dialog with another title runs into the 90 s limit,
    // and its title then appears in the failure text. The limit is long because the result comes
    // only after the payment and the plan sync.
    if (!co_await Road::until([&] { return r.dialogTitle() == QStringLiteral("购买成功"); }, 90s)) {
        failures.append(QStringLiteral("no purchase result; dialog: ") + r.dialogTitle() + QStringLiteral("; shown: ") +
                        r.visibleNames().join(u' '));
        co_return false;
    }
    r.snapshot(QStringLiteral("shop-purchase-done"));
    // An empty dialog title is the sign that no dialog is open any more; the click alone does not
    // prove it.
    if (!r.click(QStringLiteral("paymentDialogButton_0")) ||
        !co_await Road::until([&] { return r.dialogTitle().isEmpty(); }, 10s)) {
        failures.append(QStringLiteral("the result dialog did not close"));
        co_return false;
    }
    co_return true;
}

// 月付基础 paid by balance, to its result.
QCoro::Task<bool> buyBasicByBalance(Road &r, QStringList &failures)
{
    if (!co_await openBasicByBalance(r, failures))
        co_return false;
    r.snapshot(QStringLiteral("shop-confirm-balance"));
    if (!r.click(QStringLiteral("confirmPayButton"))) {
        failures.append(QStringLiteral("the pay button did not take the click"));
        co_return false;
    }
    // The result of the payment is judged by the dialog alone here. Whether the money was taken
    // just once is checked by the tests from the service's side.
    co_return co_await closePurchaseResult(r, failures);
}

// The demo account's balance as the service holds it; -1 when unread.
qint64 demoBalanceFen(const Road &road)
{
    const std::optional<QByteArray> body = road.serviceControlGet("/accounts/demo@brindlewave.test");
    if (!body)
        return -1;
    // The service gives the balance in yuan. A missing value or one that is not a number gives -1,
    // which no expected balance equals.
    const QJsonValue yuan = QJsonDocument::fromJson(*body).object().value(QStringLiteral("balance"));
    // Rounded rather than cut, since a decimal price is seldom exact in binary: 19.99 * 100 is
    // slightly below 1999 and would be cut to 1998. A balance of 50 becomes 5000 fen.
    return yuan.isDouble() ? std::llround(yuan.toDouble() * 100) : -1;
}

TEST_F(WiredShop, TheRailsShopShowsThePlansAndBuysOneByBalance)
{
    // These live outside the lambda, which captures them by reference, so they can be checked once
    // runApp has returned. Failures are gathered as texts because a fatal gtest assertion contains
    // a plain return, which a coroutine does not allow.
    QStringList failures;
    qsizetype probesBefore = -1;
    qsizetype probesAfter = -1;
    QStringList labels;
    bool bought = false;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            // Counted after the sign-in and before the click, so a request the sign-in itself made
            // cannot pass for one caused by entering the shop.
            probesBefore = r.serviceRequests(QStringLiteral("/client-api/v1/shop/pending-intent")).size();
            if (!r.click(QStringLiteral("railItem_shop")) ||
                !co_await Road::until([&] { return r.settled(QStringLiteral("shopSummaryCard")); }, 30s)) {
                failures.append(QStringLiteral("the shop tab never showed its summary; shown: ") +
                                r.visibleNames().join(u' '));
            } else {
                if (!r.settled(QStringLiteral("shopLevelNotes")))
                    failures.append(QStringLiteral("no level notes"));
                for (const char *name : {"shopTabButton0", "shopTabButton1", "shopTabButton2"})
                    labels.append(r.text(QString::fromLatin1(name)));
                if (!co_await Road::until([&] { return r.items(QStringLiteral("planCard")).size() >= 6; }, 20s))
                    failures.append(QStringLiteral("the tabs do not hold the six plans"));
                // Leaves the first tab on purpose; openBasicByBalance clicks its way back to it,
                // so the tabs are switched in both directions.
                if (!r.click(QStringLiteral("shopTabButton1")) ||
                    !co_await Road::until([&] { return r.settled(QStringLiteral("shopTab1")); }, 10s))
                    failures.append(QStringLiteral("the second tab never showed"));
                (void)co_await Road::until(
                    [&] { return r.serviceRequests(QStringLiteral("/client-api/v1/shop/pending-intent")).size() > probesBefore; },
                    20s);
                // The wait above drops its result because a time-out shows up here as an unchanged
                // count, which the comparison after the run reports.
                probesAfter = r.serviceRequests(QStringLiteral("/client-api/v1/shop/pending-intent")).size();
                r.snapshot(QStringLiteral("shop-tab"));
                bought = co_await buyBasicByBalance(r, failures);
            }
        }
        // Stands outside the branches, so a failed step also ends the run and its texts get
        // reported.
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(labels, (QStringList{"个人套餐", "企业流量", "企业定制"}));
    EXPECT_GT(probesAfter, probesBefore) << "entering the shop asks for the pending intent";
    EXPECT_TRUE(bought);
    // Read after the app has quit, so a second request sent late in the run would be counted too.
    EXPECT_EQ(road.serviceRequests(QStringLiteral("/client-api/v1/shop/purchase")).size(), 1)
        << "one tap sequence charges the balance once";
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
    EXPECT_FALSE(road.runtimeLog().contains(QStringLiteral("[placeholder] shop.openPage")));
}

// The service charges, but the gateway in front of it answers 504: the app
// says the outcome is unknown, keeps the plan from being bought again while it
// reads the account anew, and ends with the purchase it was, charged once.
TEST_F(WiredShop, ABalanceChargeBehindAGatewayTimeOutIsMadeOnceAndEndsAsBought)
{
    // Both messages are looked for in the runtime log, where they stay, so a check cannot come too
    // late to see them.
    const QString unknownLine = QStringLiteral("message: 支付结果未知，请稍后刷新查看，请勿重复购买");
    const QString heldLine = QStringLiteral("message: 上一笔购买的结果尚未确认，请稍后再试");
    QStringList failures;
    qint64 balanceBefore = -1;
    bool bought = false;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            // Read before the purchase, as the figure the final balance is compared with.
            balanceBefore = demoBalanceFen(r);
            if (!r.click(QStringLiteral("railItem_shop")) ||
                !co_await Road::until([&] { return r.settled(QStringLiteral("shopSummaryCard")); }, 30s)) {
                failures.append(QStringLiteral("the shop tab never showed its summary"));
            } else if (co_await openBasicByBalance(r, failures)) {
                // The account's next read is slow, so a second tap comes while it is open.
                if (!r.serviceFault(R"({"path":"/client-api/v1/shop/purchase","action":"commit_gateway",)"
                                    R"("http_status":504,"times":1})") ||
                    !r.serviceFault(R"({"path":"/client-api/v1/shop/plans","delay_ms":4000,"times":1})"))
                    failures.append(QStringLiteral("the service took no fault rule"));
                // Each fault rule counts for one request. They are set only now, with the sheet
                // open, so the shop's earlier read of its plans cannot use up the delay meant for
                // the read after the charge.
                if (!r.click(QStringLiteral("confirmPayButton")) ||
                    !co_await Road::until([&] { return r.runtimeLog().contains(unknownLine); }, 30s))
                    failures.append(QStringLiteral("no unknown outcome; dialog: ") + r.dialogTitle());
                r.snapshot(QStringLiteral("shop-charge-unknown"));
                // The tap has to wait until the sheet and its overlay are gone, and yet fall
                // within the 4 s for which the plans' answer is held back. After that the purchase
                // could already be settled and there would be nothing to hold.
                if (!co_await Road::until([&] { return r.settled(QStringLiteral("planBuyButton")) && !r.overlayHeld(); },
                                          10s) ||
                    !r.click(QStringLiteral("planBuyButton")) ||
                    !co_await Road::until([&] { return r.runtimeLog().contains(heldLine); }, 10s))
                    failures.append(QStringLiteral("a second tap was not held; shown: ") + r.visibleNames().join(u' '));
                // A held tap has to stop before the advice, so neither the advice button nor the
                // pay button may be on show.
                if (r.settled(QStringLiteral("confirmPayButton")) || r.settled(QStringLiteral("adviceProceedButton")))
                    failures.append(QStringLiteral("the held plan reached its sheets again"));
                // Once the delayed read is answered, the app ends in the same result dialog as an
                // ordinary purchase.
                bought = co_await closePurchaseResult(r, failures);
            }
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(bought);
    EXPECT_EQ(road.serviceRequests(QStringLiteral("/client-api/v1/shop/purchase")).size(), 1)
        << "nothing was sent again";
    // 5000 fen is ¥50.00. Pinning the start value also catches a failed read, which would give -1.
    EXPECT_EQ(balanceBefore, 5000);
    // One charge leaves 5000 - 1500 = 3500 fen, while two would leave 2000. The request count
    // above cannot show what the service really took, so both are checked.
    EXPECT_EQ(demoBalanceFen(road), balanceBefore - 1500) << "the balance was charged once";
    EXPECT_FALSE(road.runtimeLog().contains(QStringLiteral("message: 服务器内部错误（HTTP 504）")))
        << "the gateway's status is no refusal to show";
}

} // namespace
