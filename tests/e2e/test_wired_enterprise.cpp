// The enterprise custom plan as the running app wires it: the demo account
// signs in, its balance is raised through the stand-in's control port, the
// shop's enterprise tab shows the custom plan's teaser, "立即定制" opens
// "自定义企业套餐", 8 seats are picked on the slider and quoted, and the plan
// is bought from the balance through the confirm sheet to "购买成功", charged
// once; the page then closes.
#include "road_harness.h"
#include "road_steps.h"
#include "road_test.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

// Adds nothing to its base, so the test body works with the `road` it inherits and the suite gets
// a name of its own.
class WiredEnterprise : public bw::e2e::RoadTest
{
};

// Presses the slider's track where the value lies.
bool pressSliderAt(Road &r, double value)
{
    QQuickItem *slider = r.item(QStringLiteral("customSeatSlider"));
    // A missing or hidden slider ends the press here, before its geometry is read; the caller then
    // notes the failure.
    if (!slider || !slider->isVisible())
        return false;
    const double from = slider->property("from").toDouble();
    const double to = slider->property("to").toDouble();
    auto *handle = slider->property("handle").value<QQuickItem *>();
    // Without a handle item the width counts as 0, and the value range then spans the whole
    // available width.
    const double handleWidth = handle ? handle->width() : 0;
    const double left = slider->property("leftPadding").toDouble();
    const double available = slider->property("availableWidth").toDouble();
    // The handle's centre travels only from half a handle inside the left end to half a handle
    // inside the right, so the value's share is taken of the width less one handle. With a range
    // of 0 to 10, no padding, 220 available and a handle of 20, the value 8 lies at 10 + 0.8 * 200
    // = 170.
    const double x = left + handleWidth / 2 + (value - from) / (to - from) * (available - handleWidth);
    const QPointF at = slider->mapToScene(QPointF(x, slider->height() / 2));
    // True means only that the press was sent; whether the slider took the value shows in the seat
    // label, which the caller waits for.
    QTest::mouseClick(r.window(), Qt::LeftButton, {}, at.toPoint());
    return true;
}

// Each step acts first and then waits for what the screen should show. A failed action skips its
// wait, and the first step that fails adds one note and ends the purchase with false.
QCoro::Task<bool> buyEightSeats(Road &r, QStringList &failures)
{
    if (!r.click(QStringLiteral("shopTabButton2")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("enterpriseCustomizeButton")); }, 20s)) {
        failures.append(QStringLiteral("the enterprise tab shows no teaser; shown: ") + r.visibleNames().join(u' '));
        co_return false;
    }
    r.snapshot(QStringLiteral("shop-enterprise-teaser"));
    // Waiting for the first price as well as the slider makes sure that the ¥216.00 awaited next
    // comes from the press on the track.
    if (!r.click(QStringLiteral("enterpriseCustomizeButton")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("customSeatSlider")) &&
                                           r.text(QStringLiteral("customQuotePrice")) == QStringLiteral("¥60.00"); },
                              30s)) {
        failures.append(QStringLiteral("the custom plan page never quoted its first seats; shown: ") +
                        r.visibleNames().join(u' '));
        co_return false;
    }
    // Label and price must match in the same poll, so a moved slider beside the old price does not
    // pass.
    if (!pressSliderAt(r, 8) ||
        !co_await Road::until([&] { return r.text(QStringLiteral("customSeatLabel")) == QStringLiteral("8 人") &&
                                           r.text(QStringLiteral("customQuotePrice")) == QStringLiteral("¥216.00"); },
                              30s)) {
        failures.append(QStringLiteral("8 seats were not quoted; label ") + r.text(QStringLiteral("customSeatLabel")) +
                        QStringLiteral(", price ") + r.text(QStringLiteral("customQuotePrice")));
        co_return false;
    }
    r.snapshot(QStringLiteral("shop-custom-plan-eight"));
    if (!r.click(QStringLiteral("customBuyButton")) ||
        !co_await Road::until([&] { return r.settled(QStringLiteral("customConfirmButton")); }, 30s)) {
        failures.append(QStringLiteral("no confirm sheet; shown: ") + r.visibleNames().join(u' '));
        co_return false;
    }
    // The button must carry the quoted amount before it is pressed, so the sum confirmed is the
    // sum quoted for 8 seats.
    if (!r.click(QStringLiteral("paymentMethod_balance")) ||
        !co_await Road::until(
            [&] { return r.text(QStringLiteral("customConfirmButton")) == QStringLiteral("确认支付 ¥216.00"); }, 10s)) {
        failures.append(QStringLiteral("the confirm button reads ") + r.text(QStringLiteral("customConfirmButton")));
        co_return false;
    }
    if (!r.click(QStringLiteral("customConfirmButton")) ||
        !co_await Road::until([&] { return r.dialogTitle() == QStringLiteral("购买成功"); }, 90s)) {
        failures.append(QStringLiteral("no purchase result; dialog: ") + r.dialogTitle() + QStringLiteral("; shown: ") +
                        r.visibleNames().join(u' '));
        co_return false;
    }
    r.snapshot(QStringLiteral("shop-custom-plan-done"));
    // The page counts as closed whether its item is gone or merely hidden, and the dialog must
    // have gone too.
    if (!r.click(QStringLiteral("paymentDialogButton_0")) ||
        !co_await Road::until([&] { QQuickItem *p = r.item(QStringLiteral("customPlanPurchasePage"));
                                    return r.dialogTitle().isEmpty() && (!p || !p->isVisible()); },
                              20s)) {
        failures.append(QStringLiteral("the page did not close after the result"));
        co_return false;
    }
    co_return true;
}

TEST_F(WiredEnterprise, TheTeaserOpensTheCustomPlanAndEightSeatsAreBoughtByBalance)
{
    QStringList failures;
    bool bought = false;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            // 100000 fen is ¥1000.00, enough for the ¥216.00 plan. The balance is raised before
            // the shop is opened.
            if (!r.serviceControl("POST", "/accounts", R"({"email":"demo@brindlewave.test","balance_fen":100000})"))
                failures.append(QStringLiteral("the balance could not be raised"));
            else if (!r.click(QStringLiteral("railItem_shop")) ||
                     !co_await Road::until([&] { return r.settled(QStringLiteral("shopSummaryCard")); }, 30s))
                failures.append(QStringLiteral("the shop tab never showed; shown: ") + r.visibleNames().join(u' '));
            else
                bought = co_await buyEightSeats(r, failures);
        }
        // Reached after a failed step too, since `buyEightSeats` returns here; the checks below
        // run once the app has ended.
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(bought);
    // Exactly one request: none would mean the success dialog came without a purchase, two that
    // one press was sent twice.
    EXPECT_EQ(road.serviceRequests(QStringLiteral("/client-api/v1/shop/custom-plan/purchase")).size(), 1);
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
}

} // namespace
