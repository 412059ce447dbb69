// The split-order page's model against the stand-in: what the action area
// and the main button say for the intents the service may send, paying the
// chunks to the end, the cancel, and the browser that will not open.

#include "shop_stand_in_fixture.h"

#include "shop/payment_controls.h"
#include "shop/split_order_services.h"

#include "service_client.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// Stands in for the shop's window: it keeps each notice and dialog for the test to inspect and
// answers dialogs from a prepared list.
struct SplitRecordingContext final : ShopFlowContext
{
    QStringList notices;
    QList<ShopDialogContent> dialogs;
    QStringList answers;
    bool mounted() const override { return true; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent content) override
    {
        dialogs.append(content);
        // One answer is used up per dialog, in order. With none left the dialog returns an empty
        // string at once, so an unexpected dialog cannot hang a test.
        co_return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    void showPlanSyncDialog(qint64, qint64) override {}
    void closePlanSyncDialog() override {}
};

struct TestSplitServices final : ApiSplitOrderServices
{
    bool browserOpens = true;
    QStringList opened;
    QStringList copied;
    QCoro::Task<bool> openInBrowser(QString url) override
    {
        // Recorded before the outcome is decided, so a link that failed to open can still be
        // compared with the copied one.
        opened.append(url);
        co_return browserOpens;
    }
    bool copyToClipboard(const QString &text) override
    {
        copied.append(text);
        return true;
    }
};

// The tests change `services` and `context` after the model is built and read them after it has
// acted, so the model has to work on these very objects. They are fixture members and so outlive a
// model held in a test body.
class SplitOrderPageTest : public test::ShopStandInTest
{
protected:
    std::shared_ptr<SplitRecordingContext> context = std::make_shared<SplitRecordingContext>();
    TestSplitServices services;

    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        // A fatal assertion in the base set-up leaves only that function, so it has to be looked
        // for here before going on.
        if (HasFatalFailure())
            return;
        // This instance is shared by the whole process; the reset stops one test's refresh state
        // from reaching the next.
        AccountRefresh::instance().resetAccountRefresh();
    }

    // Asks the service for a real split intent and returns its id, or 0 when the reply has no data
    // or no id. The failed expectation does not stop the caller, so a test that depends on the id
    // asserts that it is above 0.
    qint64 startIntent(qint64 shopId = 4)
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().postJson(
            QStringLiteral("/client-api/v1/shop/prepare-split"),
            Json{{"shop_id", shopId}, {"pay_type", "alipay"}, {"coupon", ""}}));
        EXPECT_EQ(reply.code, 0) << reply.message.toStdString();
        return reply.data ? reply.data->value("intent_id", qint64(0)) : 0;
    }
    void control(const QString &method, const QString &path, const Json &body = Json::object())
    {
        const auto reply = test::ServiceClient::plain(service->controlPort(), method, path,
                                                      QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    // One status poll is run to its end before the model is handed over, so a test can read the
    // intent at once.
    std::unique_ptr<SplitOrderPageModel> page(qint64 id)
    {
        auto model = std::make_unique<SplitOrderPageModel>(id, context, services);
        runTask(model->pollIntentStatusOnce(false));
        return model;
    }
};

TEST_F(SplitOrderPageTest, TheActionAreaAndTheMainButtonFollowTheIntent)
{
    struct Case
    {
        const char *name;
        Json intent;
        QString area;
        QString button;
        bool enabled;
        bool canCancel;
    };
    const Json base = {{"intent_id", 7},    {"shop_name", "年付尊享"}, {"target_amount", 2500},
                       {"paid_amount", 0},  {"remaining_amount", 2500}, {"pending_amount", 0},
                       {"chunk_count", 3},  {"status", "pending"},     {"expires_at", 0}};
    // Works on a copy, so a row's changes never reach `base` or another row. `update` replaces the
    // top-level keys given and keeps the rest.
    auto with = [&](Json changes) {
        Json j = base;
        j.update(changes);
        return j;
    };
    // Text, enabled state and cancelling are separate columns because they vary independently: a
    // refunded intent still names the next ¥999.00 but its button is off. The two small amounts
    // mark the cancel limit: 0.004 counts as nothing paid and leaves cancelling possible, while
    // 0.01 ends it.
    const Case cases[] = {
        {"nothing paid, no chunk yet", base, "payment", "生成并支付下一笔 ¥999.00", true, true},
        {"a chunk waits", with({{"pending_amount", 999}}), "payment", "去支付下一笔 ¥999.00", true, true},
        {"paid in full, short of balance",
         with({{"paid_amount", 2500}, {"remaining_amount", 0}, {"needs_balance_topup", true}, {"balance_deficit", 12}}),
         "payment", "补付差额 ¥12.00", true, false},
        {"paid in full", with({{"paid_amount", 2500}, {"remaining_amount", 0}}), "payment", "已全部支付，等待开通",
         false, false},
        {"less than a fen paid", with({{"paid_amount", 0.004}}), "payment", "生成并支付下一笔 ¥999.00", true, true},
        {"a fen paid", with({{"paid_amount", 0.01}}), "payment", "生成并支付下一笔 ¥999.00", true, false},
        {"fulfilled", with({{"status", "fulfilled"}, {"paid_amount", 2500}, {"remaining_amount", 0}}), "completed",
         "已全部支付，等待开通", false, false},
        {"refunded", with({{"status", "refunded"}}), "cancelled", "生成并支付下一笔 ¥999.00", false, true},
        {"needs support", with({{"needs_manual_intervention", true}, {"paid_amount", 1000}}), "needsSupport",
         "生成并支付下一笔 ¥999.00", true, false},
        {"blocked with money paid", with({{"status", "blocked"}, {"paid_amount", 1000}}), "manual",
         "生成并支付下一笔 ¥999.00", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows script the same path, so the previous row's reply is removed before the next is
        // added.
        control(QStringLiteral("DELETE"), QStringLiteral("/faults"));
        script({{"path", "/client-api/v1/shop/intent-status/7"}, {"action", "code"}, {"code", 0}, {"data", c.intent}});
        // Assigned rather than appended, which also drops an answer that the previous row did not
        // use.
        context->answers = {QStringLiteral("ok")};
        // The id has to be the 7 of the scripted path, or the poll would not get this row's
        // intent.
        const auto model = page(7);
        ASSERT_TRUE(model->hasIntent());
        EXPECT_EQ(model->actionAreaName(), c.area);
        EXPECT_EQ(model->mainButtonText(), c.button);
        EXPECT_EQ(model->mainButtonEnabled(), c.enabled);
        EXPECT_EQ(model->canCancel(), c.canCancel);
        EXPECT_FALSE(model->orderLine().contains(QStringLiteral("24小时"))) << "expires_at 0 hides the line";
    }
    control(QStringLiteral("DELETE"), QStringLiteral("/faults"));
    script({{"path", "/client-api/v1/shop/intent-status/7"},
            {"action", "code"},
            {"code", 0},
            {"data", with({{"status", "blocked"}, {"paid_amount", 10}})}});
    // Even when the intent is blocked, the text has to tell the user where the ¥10.00 already paid
    // has gone.
    EXPECT_TRUE(page(7)->actionText().contains(QStringLiteral("已支付的 ¥10.00 已记入您的账户余额")));
}

TEST_F(SplitOrderPageTest, PayingEveryChunkEndsInTheCompletionDialog)
{
    const qint64 id = startIntent();
    ASSERT_GT(id, 0);
    // A single answer is enough, since the only dialog expected on this route is the completion.
    context->answers = {QStringLiteral("ok")};
    const auto model = page(id);
    bool closed = false;
    QObject::connect(model.get(), &SplitOrderPageModel::closeRequested, [&] { closed = true; });
    EXPECT_EQ(model->planName(), QStringLiteral("年付尊享"));
    // At most two chunks are paid. The second condition ends the loop early if the completion has
    // already been handled.
    for (int chunk = 0; chunk < 2 && !model->completionHandled(); ++chunk) {
        runTask(model->payNextChunkTask());
        ASSERT_EQ(services.opened.size(), chunk + 1);
        // The last path segment of the payment link is the order number, which the control port
        // needs to mark that order as paid.
        const QString tradeno = services.opened.last().section(u'/', -1);
        control(QStringLiteral("POST"), QStringLiteral("/orders/") + tradeno + QStringLiteral("/pay"));
        // Counted before the resume, so the wait below is met only by a new status request and not
        // by an earlier poll.
        const int before = int(sent(QStringLiteral("/client-api/v1/shop/intent-status/") + QString::number(id)).size());
        model->appResumed();
        EXPECT_FALSE(model->loading()) << "a resumed app reloads without the spinner";
        ASSERT_TRUE(waitUntil([&] {
            return sent(QStringLiteral("/client-api/v1/shop/intent-status/") + QString::number(id)).size() > before &&
                   !model->busy();
        }));
    }
    // The close request may come after the last poll has ended, so it gets its own, longer wait.
    ASSERT_TRUE(waitUntil([&] { return closed; }, 10000));
    EXPECT_EQ(model->actionText(), QStringLiteral("订单已完成，套餐已开通"));
    ASSERT_EQ(context->dialogs.size(), 1) << "the completion runs once";
    EXPECT_EQ(context->dialogs.first().title, QStringLiteral("购买成功"));
    EXPECT_EQ(context->dialogs.first().text, QStringLiteral("年付尊享 已生效！"));
}

TEST_F(SplitOrderPageTest, ACancelWithNothingPaidClosesThePage)
{
    const qint64 id = startIntent();
    const auto model = page(id);
    bool closed = false;
    QObject::connect(model.get(), &SplitOrderPageModel::closeRequested, [&] { closed = true; });
    // Refusing first and accepting later on the same model shows that a refusal leaves the intent
    // open and still possible to cancel.
    context->answers = {QStringLiteral("no")};
    runTask(model->confirmCancelIntentTask());
    EXPECT_FALSE(closed);
    EXPECT_EQ(context->dialogs.last().title, QStringLiteral("确认取消订单？"));
    context->answers = {QStringLiteral("yes")};
    runTask(model->confirmCancelIntentTask());
    EXPECT_TRUE(closed);
    EXPECT_EQ(context->notices.last(), QStringLiteral("订单已取消"));
}

TEST_F(SplitOrderPageTest, ABrowserThatWillNotOpenLeavesTheLinkOnTheClipboard)
{
    const qint64 id = startIntent();
    const auto model = page(id);
    services.browserOpens = false;
    runTask(model->payNextChunkTask());
    ASSERT_EQ(services.opened.size(), 1);
    // Comparing the whole lists shows that exactly one link was copied and that it is the one the
    // browser was given.
    EXPECT_EQ(services.copied, services.opened);
    EXPECT_TRUE(services.copied.first().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(context->notices.last(), QStringLiteral("无法打开浏览器，支付链接已复制"));
    // A failed opening must not leave the model busy.
    EXPECT_FALSE(model->busy());
}

TEST_F(SplitOrderPageTest, ABlockedIntentAnnouncedElsewhereReplacesTheShownOne)
{
    const qint64 id = startIntent();
    const auto model = page(id);
    SplitIntent blocked = *model->intent();
    blocked.status = QStringLiteral("blocked");
    blocked.isBlocked = true;
    // Differs from `blocked` in nothing but its id, so if the area stays at "payment" the id alone
    // is the reason. The same announcement with the shown id then has to switch it to "manual".
    SplitIntent other = blocked;
    other.intentId = id + 1;
    model->onBlockedIntentChanged(other);
    EXPECT_EQ(model->actionAreaName(), QStringLiteral("payment"));
    model->onBlockedIntentChanged(blocked);
    EXPECT_EQ(model->actionAreaName(), QStringLiteral("manual"));
}

} // namespace
} // namespace bw
