// The payment waiting page in a real (offscreen) window over the stand-in
// service, its order followed by the shop's poll on the fake clock and its
// payment page handed to the "open" tool's stand-in. Paying, holding the
// fulfilment, a failing opener with its copy, the check by hand, the return
// to the foreground and a double sighting of the final status.
//
// With BW_SCREENSHOT_DIR set, a picture of the page goes there.

#include "../../shop/shop_stand_in_fixture.h"
#include "pages/payment/payment_waiting_page.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "support/fake_app_lifecycle.h"
#include "support/qml_window.h"
#include "support/recording_clipboard.h"
#include "support/build_paths.h"

#include <QQuickItem>
#include <QTemporaryDir>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// The app's wiring of the page to the shop.
struct ShopPageServices final : PaymentPageServices
{
    // Owns the poll, so the poll lives exactly as long as the watch handed to the page and is
    // destroyed together with it.
    struct Watch final : PaymentOrderWatch
    {
        std::unique_ptr<OrderStatusPoll> poll;
    };
    std::unique_ptr<PaymentOrderWatch> watchOrderStatus(QString tradeno, std::function<void(const OrderStatus &)> onStatus,
                                                        std::function<void()> onEnd) override
    {
        auto watch = std::make_unique<Watch>();
        watch->poll = ShopService::instance().pollOrderStatus(tradeno, std::move(onStatus), std::move(onEnd));
        return watch;
    }
    // Takes no order number: which order is checked is left to the shop service's own record of
    // the pending one.
    QCoro::Task<std::optional<OrderStatus>> checkPendingOrderStatus() override
    {
        co_return co_await ShopService::instance().resumePendingOrder();
    }
};

// The outer optional stays empty until the page has closed; the inner one is empty when it closed
// without a status. The order is taken by value because the coroutine still needs it after
// openPage() has returned, and the target of the out pointer must outlive the task.
QCoro::Task<> opened(QObject *context, PreparedOrder order, std::optional<std::optional<OrderStatus>> *out)
{
    *out = co_await openPaymentWaitingPage(context, order.checkoutUrl, order.tradeno, order.amount, order.planName);
}

class PaymentWaitingQmlTest : public test::ShopStandInTest
{
protected:
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // setup would go on with no working service.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_machine.isValid());
        qputenv(kToolDirEnvironmentVariable, bw::test::macosToolDir().toUtf8());
        qputenv("MACOS_FAKE_DIR", QFile::encodeName(m_machine.path()));
        ASSERT_EQ(ctl({QStringLiteral("reset")}), 0);
        // The navigator starts with an empty item, so a depth of 1 means the payment page is gone
        // and 2 means it is on top.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 420; height: 760; visible: true
                PageNavigator {
                    id: nav
                    objectName: "navigator"
                    anchors.fill: parent
                    initialItem: Item {}
                }
            }
        )")));
        qml.frame();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so both variables are removed to keep them
        // from reaching later tests.
        qunsetenv(kToolDirEnvironmentVariable);
        qunsetenv("MACOS_FAKE_DIR");
        test::ShopStandInTest::TearDown();
    }

    static int ctl(const QStringList &args)
    {
        return runTask(processRunner().run({.program = (bw::test::macosToolDir() + QStringLiteral("/macos-fake")),
                                            .arguments = QStringList{QStringLiteral("ctl")} + args,
                                            .timeoutMs = 5000}))
            .exitCode;
    }
    // The addresses the "open" stand-in was handed.
    QStringList openedAddresses() const
    {
        QStringList out;
        QFile file(m_machine.filePath(QStringLiteral("invocations.jsonl")));
        // With no record to read, the list is empty.
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The file holds one JSON object per line, and splitting after the final line break
            // leaves an empty piece on which the parser would throw.
            if (line.trimmed().isEmpty())
                continue;
            const Json j = Json::parse(line.toStdString());
            // Only calls of "open" with exactly one argument count, so a call that passed extra
            // options would be missing from the list and fail the comparison.
            if (j.value("tool", "") == "open" && j.value("argv", Json::array()).size() == 1)
                out.append(fromStd(j["argv"][0].get<std::string>()));
        }
        return out;
    }
    void control(const QString &path, const Json &body)
    {
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("POST"), path,
                                                      QByteArray::fromStdString(body.dump()));
        // A fatal failure here ends this helper but not the test that called it.
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    QQuickItem *navigator() const { return qml.item(QStringLiteral("navigator")); }
    int depth() const { return navigator()->property("depth").toInt(); }
    QString text(const QString &name) const
    {
        QQuickItem *i = qml.item(name);
        // An item that is not there yields a readable marker instead of a null access. That lets
        // waitUntil() poll a text before its item exists, and makes a failed comparison name the
        // item.
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    QString status() const { return text(QStringLiteral("paymentStatusText")); }

    // Places an order for the monthly plan and pushes the page for it.
    void openPage()
    {
        order = runTask(ShopService::instance().prepareOrder(1, QStringLiteral("alipay"), QString()));
        ASSERT_TRUE(order.ok) << order.message.toStdString();
        // The task starts running at once and is kept in a member, because it finishes only when
        // the page closes. Waiting for it here would block the test.
        task.emplace(opened(navigator(), order, &result));
        // The depth can already be 2 while the navigator is still busy, so both are awaited before
        // the page is used.
        ASSERT_TRUE(waitUntil([&] { return depth() == 2 && !navigator()->property("busy").toBool(); }));
        QObject *page = navigator()->property("currentItem").value<QObject *>();
        model = page->property("model").value<QObject *>();
        ASSERT_NE(model, nullptr);
        // Counts each request to close, which the depth alone would not reveal if the page asked
        // twice.
        QObject::connect(qobject_cast<PaymentWaitingModel *>(model.data()), &PaymentWaitingModel::closeRequested,
                         [this] { ++closes; });
        qml.frame();
    }
    void pay() { control(QStringLiteral("/orders/") + order.tradeno + QStringLiteral("/pay"), Json::object()); }

    QTemporaryDir m_machine;
    ShopPageServices pageServices;
    // This override, like the ones below, follows the object it points to, so it is undone before
    // that object is destroyed.
    ScopedOverride<PaymentPageServices *> usePageServices{installedPaymentPageServices(), &pageServices};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    test::RecordingClipboard clipboardRecord;
    ScopedOverride<Clipboard *> useClipboard{installedClipboard(), &clipboardRecord};
    PreparedOrder order;
    std::optional<QCoro::Task<>> task;
    std::optional<std::optional<OrderStatus>> result;
    // A QPointer turns null once the model is deleted, so it does not dangle after the page has
    // closed.
    QPointer<QObject> model;
    int closes = 0;
    // Declared last and therefore destroyed first: the window and its page go while the services,
    // overrides and result slot they use still exist.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(PaymentWaitingQmlTest, PayingClosesThePageWithFulfilled)
{
    openPage();
    // Waiting for this text ensures that the opener has finished before its record is read on the
    // next line.
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("支付页面已打开，完成支付后将自动检测..."); }));
    EXPECT_EQ(openedAddresses(), QStringList{order.checkoutUrl});
    EXPECT_EQ(text(QStringLiteral("paymentPlanName")), QStringLiteral("月付基础"));
    EXPECT_EQ(text(QStringLiteral("paymentAmount")), QStringLiteral("¥15.00"));
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), QStringLiteral("支付"));
    EXPECT_TRUE(qml.shown(QStringLiteral("paymentConfirmPaid")));
    EXPECT_TRUE(qml.shown(QStringLiteral("paymentCancel")));
    EXPECT_TRUE(qml.shown(QStringLiteral("paymentReopen")));
    EXPECT_TRUE(qml.shown(QStringLiteral("paymentIcon")));
    qml.saveShot(QStringLiteral("payment-waiting.png"));

    pay();
    fakeClock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The wait above covers the outer optional; this checks that the page closed with a status and
    // not empty.
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->status, QStringLiteral("fulfilled"));
    EXPECT_TRUE(waitUntil([&] { return depth() == 1; }));
}

TEST_F(PaymentWaitingQmlTest, AHeldFulfilmentSaysThePlanIsBeingOpened)
{
    // Set before paying, so that the order cannot reach its final status before the hold applies.
    control(QStringLiteral("/settings"), {{"hold_fulfilment", true}});
    openPage();
    pay();
    fakeClock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("支付成功，套餐正在开通中..."); }));
    // This tests the outer optional: the page has not returned at all, since being paid is not yet
    // a final status.
    EXPECT_FALSE(result);
    EXPECT_EQ(depth(), 2);
}

TEST_F(PaymentWaitingQmlTest, AFailingOpenerOffersReopenAndCopy)
{
    // Only the first call of the opener fails. The later click on the reopen button therefore
    // succeeds, as the last expectation shows.
    ASSERT_EQ(ctl({QStringLiteral("set"), QStringLiteral("/open/failFirst"), QStringLiteral("1")}), 0);
    openPage();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("无法打开支付页面，请点击下方按钮重试"); }));
    EXPECT_TRUE(qml.shown(QStringLiteral("paymentReopen")));
    EXPECT_EQ(text(QStringLiteral("paymentReopen")), QStringLiteral("重新打开支付页面"));
    ASSERT_TRUE(qml.shown(QStringLiteral("paymentCopyLink")));
    EXPECT_EQ(text(QStringLiteral("paymentCopyLink")), QStringLiteral("复制支付链接"));

    ASSERT_TRUE(qml.click(QStringLiteral("paymentCopyLink")));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("paymentNotice")); }));
    EXPECT_EQ(clipboardRecord.texts, QStringList{order.checkoutUrl});
    EXPECT_EQ(text(QStringLiteral("paymentNoticeText")), QStringLiteral("支付链接已复制，可在浏览器粘贴打开"));
    // The notice is timed by the fake clock and disappears after these two seconds.
    fakeClock.advance(2000);
    EXPECT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("paymentNotice")); }));

    ASSERT_TRUE(qml.click(QStringLiteral("paymentReopen")));
    EXPECT_TRUE(waitUntil([&] { return status() == QStringLiteral("支付页面已打开，完成支付后将自动检测..."); }));
}

// The browser cannot open the payment page: the app's own view shows it.
TEST_F(PaymentWaitingQmlTest, AFailingOpenerFallsBackToTheInAppBrowser)
{
    struct RecordingBrowser final : InAppBrowser
    {
        QStringList opened;
        bool open(const QString &url) override
        {
            opened.append(url);
            // Returning true reports the page as shown, so the status reads as opened although the
            // external opener failed.
            return true;
        }
    } browser;
    // Installed before openPage(), because the opener is tried, and fails, as soon as the page
    // opens.
    const ScopedOverride<InAppBrowser *> useBrowser(installedInAppBrowser(), &browser);
    ASSERT_EQ(ctl({QStringLiteral("set"), QStringLiteral("/open/failFirst"), QStringLiteral("1")}), 0);
    openPage();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("支付页面已打开，完成支付后将自动检测..."); }));
    EXPECT_EQ(browser.opened, QStringList{order.checkoutUrl});
}

TEST_F(PaymentWaitingQmlTest, ConfirmingWithNothingPaidAsksToWait)
{
    openPage();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("支付页面已打开，完成支付后将自动检测..."); }));
    // Nothing has been paid, so the check finds no final status: the text changes and the page
    // stays open.
    ASSERT_TRUE(qml.click(QStringLiteral("paymentConfirmPaid")));
    EXPECT_TRUE(waitUntil([&] { return status() == QStringLiteral("尚未检测到支付结果，请稍等"); }));
    EXPECT_EQ(depth(), 2);
}

TEST_F(PaymentWaitingQmlTest, ComingBackToTheForegroundChecksOnce)
{
    openPage();
    pay();
    // The clock is never advanced in this test, so the result comes from the check on return and
    // not from a later poll. The state goes to inactive first so that resumed is a real change.
    lifecycle.set(AppLifecycleState::inactive);
    lifecycle.set(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->status, QStringLiteral("fulfilled"));
    EXPECT_EQ(lifecycle.observerCount(), 0) << "the page stops observing once it is gone";
}

TEST_F(PaymentWaitingQmlTest, APollAndACheckThatBothSeeFulfilledCloseThePageOnce)
{
    openPage();
    pay();
    // The click starts a check by hand, and the clock step after it triggers the poll, so two
    // requests can report the same final status.
    ASSERT_TRUE(qml.click(QStringLiteral("paymentConfirmPaid")));
    fakeClock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ((*result)->status, QStringLiteral("fulfilled"));
    // Both answers have arrived by the time both requests are logged.
    EXPECT_TRUE(waitUntil([&] { return requests(QStringLiteral("/client-api/v1/shop/order-status/") + order.tradeno) == 2; }));
    // A few rounds of the event loop give a second, queued close the chance to happen before the
    // count is taken.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(depth(), 1);
}

TEST_F(PaymentWaitingQmlTest, LeavingEndsThePollWithoutAResult)
{
    openPage();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("支付页面已打开，完成支付后将自动检测..."); }));
    ASSERT_TRUE(qml.click(QStringLiteral("paymentCancel")));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The result has arrived but holds no status, which is how leaving differs from a finished
    // payment.
    EXPECT_FALSE(*result);
    EXPECT_TRUE(waitUntil([&] { return depth() == 1; }));
    // Elsewhere 2000 ms is enough for a poll, so 10000 ms would leave time for several. The count
    // of 0 also relies on the clock having stood still until the page was left.
    fakeClock.advance(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(QStringLiteral("/client-api/v1/shop/order-status/") + order.tradeno), 0);
    EXPECT_EQ(lifecycle.observerCount(), 0);
}

} // namespace
} // namespace bw
