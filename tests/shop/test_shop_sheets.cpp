// The confirmation sheets and the advice rules without a window: what the
// plan sheet shows and hands back through coupon checks, edits and early
// confirms; the upgrade sheet's lines; which advice dialog a plan meets.

#include "support/fake_clock.h"
#include "support/recording_clipboard.h"
#include "support/run_task.h"

#include "platform/one_shot.h"
#include "shop/purchase_advice.h"
#include "shop/purchase_advice_dialog.h"
#include "shop/purchase_sheets.h"
#include "shop/shop_decode.h"

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

using test::runTask;

// What the sheet handed to its confirm callback. The defaulted comparison lets a row compare a
// whole optional at once, including the case that nothing was confirmed.
struct Confirmed
{
    QString way;
    QString coupon;
    Fen amount = 0;
    bool operator==(const Confirmed &) const = default;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type. A
// failing row then prints for example alipay/HALF/1250 and not raw bytes.
void PrintTo(const Confirmed &c, std::ostream *os)
{
    *os << c.way.toStdString() << "/" << c.coupon.toStdString() << "/" << c.amount;
}

Plan planAt(Fen price)
{
    Plan p;
    p.id = 2;
    p.name = QStringLiteral("月付标准");
    p.price = price;
    p.originalPrice = price;
    return p;
}

// A good check of 50 percent with 1250 fen left to pay, which is half of 2500. It therefore only
// makes sense on a sheet for a plan at that price.
const CouponCheck kHalf{true, {}, 50, 1250};
const CouponCheck kRejected{false, QStringLiteral("优惠码无效"), 0, 0};

// A sheet whose coupon checks answer when the test says.
struct Sheet
{
    // Both callbacks hold a pointer to this object, so a sheet must stay where it was built and
    // not be copied or moved.
    Sheet(Fen price, Fen balance, bool enabled)
        : model(planAt(price), balance, enabled, [this](QString w, QString c, Fen a) { confirmed = {w, c, a}; },
                [this](QString code, qint64) -> QCoro::Task<CouponCheck> {
                    // Counted before the wait, so a check that is never answered is still seen as
                    // asked.
                    ++calls;
                    OneShot<CouponCheck> answer;
                    answers.append(answer);
                    co_return co_await answer;
                })
    {
    }
    void type(const QString &text) { model.setCouponText(text); }
    void check(const CouponCheck &result)
    {
        // The checker runs up to its wait within this call, so its pending answer is already in
        // the list on the next line.
        model.verify();
        ASSERT_FALSE(answers.isEmpty());
        (void)answers.last().complete(result);
        // The model may take up the answer only in a later turn of the event loop. Reading it
        // before the check has ended could show the amounts from before.
        ASSERT_TRUE(test::waitUntil([&] { return !model.checking(); }));
    }
    void checkCode(const QString &code, const CouponCheck &result)
    {
        type(code);
        check(result);
    }

    // Declared first and so built before the members below, which its callbacks use. They may be
    // called only once the sheet is complete.
    PurchaseConfirmModel model;
    QList<OneShot<CouponCheck>> answers;
    int calls = 0;
    std::optional<Confirmed> confirmed;
};

// One case: the sheet's inputs, the steps taken on it and all that it must show afterwards. A row
// that leaves out the last field expects that the confirm callback was not called.
struct ConfirmRow
{
    const char *name;
    Fen price;
    Fen balance;
    bool balanceEnabled;
    std::function<void(Sheet &)> act;
    QString way;
    bool balanceUsable;
    QString payable;
    QString error;
    QString button;
    std::optional<Confirmed> confirmed;
};

TEST(PurchaseConfirmSheet, ShowsAndHandsBackWhatWasVerified)
{
    const auto nothing = [](Sheet &) {};
    // The balance is measured against the amount to pay, not the plan's price. With 1500 fen in
    // it, 2500 is out of reach, the 1250 after the coupon is not, and losing the coupon puts it
    // out of reach again. The chosen way has to follow each time.
    const QList<ConfirmRow> rows = {
        {"balance purchase off: never the balance", 2500, 100000, false,
         [](Sheet &s) { s.checkCode(QStringLiteral("HALF"), kHalf); }, "alipay", false, "¥12.50", "", "确认支付 ¥12.50"},
        {"balance equal to the price is usable and preselected", 2500, 2500, true, nothing, "balance", true, "¥25.00", "",
         "余额支付 ¥25.00"},
        {"a free plan neither preselects nor shows the balance", 0, 5000, true, nothing, "alipay", false, "¥0.00", "",
         "确认支付 ¥0.00"},
        {"a coupon that brings the price within the balance switches to it", 2500, 1500, true,
         [](Sheet &s) { s.checkCode(QStringLiteral("HALF"), kHalf); }, "balance", true, "¥12.50", "", "余额支付 ¥12.50"},
        {"a failed check after a good one returns to the price and leaves the balance", 2500, 1500, true,
         [](Sheet &s) {
             // The good check comes first so that the failure has something to undo: the lower
             // amount, the text and the switch to the balance.
             s.checkCode(QStringLiteral("HALF"), kHalf);
             s.check(kRejected);
         },
         "alipay", false, "¥25.00", "优惠码无效", "确认支付 ¥25.00"},
        // The mended rows: an answer without a price fails; an edit drops the checked amount.
        {"a valid answer without a final price is a failed check", 2500, 1500, true,
         [](Sheet &s) {
             // The reply grants 100 percent but names no final price. Read as zero, the missing
             // price would make the plan free, so the check has to fail and the full ¥25.00 stay
             // due.
             s.checkCode(QStringLiteral("HALF"),
                         couponCheckFromEnvelope(0, QString(), Json::parse(R"({"discount_percent": 100})")));
         },
         "alipay", false, "¥25.00", "优惠码校验失败", "确认支付 ¥25.00"},
        {"an edit after a good check returns to the price and the way follows", 2500, 1500, true,
         [](Sheet &s) {
             // The 1250 fen were granted for HALF. Once the text reads HALFX they no longer belong
             // to it, and the balance of 1500 does not cover the full price.
             s.checkCode(QStringLiteral("HALF"), kHalf);
             s.type(QStringLiteral("HALFX"));
         },
         "alipay", false, "¥25.00", "", "确认支付 ¥25.00"},
        {"an edit after an error clears only the error", 2500, 1500, true,
         [](Sheet &s) {
             // No amount had been lowered here, so only the message has to go. The price and the
             // way stay as they were.
             s.checkCode(QStringLiteral("NOPE"), kRejected);
             s.type(QStringLiteral("NOPE2"));
         },
         "alipay", false, "¥25.00", "", "确认支付 ¥25.00"},
        {"confirm passes the verified coupon with its amount", 2500, 0, true,
         [](Sheet &s) {
             // The spaces around the code are dropped before it is handed back, as the expected
             // coupon shows.
             s.checkCode(QStringLiteral(" HALF "), kHalf);
             s.model.selectWay(QStringLiteral("wxpay"));
             s.model.confirm();
         },
         "wxpay", false, "¥12.50", "", "确认支付 ¥12.50", Confirmed{"wxpay", "HALF", 1250}},
        {"confirm after a failed check passes no coupon and the price", 2500, 0, true,
         [](Sheet &s) {
             // The rejected text is still in the field, yet the callback must get an empty coupon,
             // or the order would carry a code that was refused.
             s.checkCode(QStringLiteral("NOPE"), kRejected);
             s.model.confirm();
         },
         "alipay", false, "¥25.00", "优惠码无效", "确认支付 ¥25.00", Confirmed{"alipay", "", 2500}},
        {"confirm during a check keeps the last completed one and drops the running one", 2500, 0, true,
         [](Sheet &s) {
             // The second check is left open while the sheet is confirmed, so the callback gets
             // the 1250 fen of the first. The rejection that arrives afterwards may change neither
             // the amount nor the error line.
             s.checkCode(QStringLiteral("HALF"), kHalf);
             s.model.verify();
             s.model.confirm();
             (void)s.answers.last().complete(kRejected);
         },
         "alipay", false, "¥12.50", "", "确认支付 ¥12.50", Confirmed{"alipay", "HALF", 1250}},
    };
    for (const ConfirmRow &row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet(row.price, row.balance, row.balanceEnabled);
        row.act(sheet);
        // Lets an answer completed by the last step land before anything is read. Without it the
        // row with the late rejection would prove nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.model.way(), row.way);
        EXPECT_EQ(sheet.model.balanceUsable(), row.balanceUsable);
        EXPECT_EQ(sheet.model.payableText(), row.payable);
        EXPECT_EQ(sheet.model.couponError(), row.error);
        EXPECT_EQ(sheet.model.confirmText(), row.button);
        EXPECT_EQ(sheet.confirmed, row.confirmed);
    }
}

TEST(PurchaseConfirmSheet, ABlankCodeAsksNothingAndADismissalCallsNothing)
{
    Sheet sheet(2500, 0, true);
    int closes = 0;
    QObject::connect(&sheet.model, &PurchaseConfirmModel::closeRequested, [&] { ++closes; });
    // Only spaces: nothing is left after trimming, so verify must neither call the checker nor
    // enter the checking state.
    sheet.type(QStringLiteral("   "));
    sheet.model.verify();
    EXPECT_EQ(sheet.calls, 0);
    EXPECT_FALSE(sheet.model.checking());

    // The discount badge shows a good check's percentage.
    sheet.checkCode(QStringLiteral("HALF"), kHalf);
    EXPECT_EQ(sheet.model.discountBadge(), QStringLiteral("-50%"));

    sheet.model.dismiss();
    // Confirming after the dismissal must have no effect: one close in all, and no order from a
    // sheet that the user has left.
    sheet.model.confirm();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sheet.confirmed);
}

TEST(PlanUpgradeSheet, ShowsItsLinesByTheOffer)
{
    struct Row
    {
        const char *name;
        UpgradeOffer offer;
        QString credit, current, strike, tag, desc, button;
    };
    // The optional flag decides whether the original price is struck through. Left empty, the
    // sheet compares the two prices itself; set, it wins over them in either direction.
    const auto target = [](Fen amount, Fen original, std::optional<bool> strike, QString label, QString desc) {
        UpgradePlan t;
        t.name = QStringLiteral("年付尊享");
        t.upgradeAmount = amount;
        t.originalPrice = original;
        t.shouldStrikethrough = strike;
        t.durationLabel = label;
        t.desc = desc;
        return t;
    };
    // A credit of 0 gives no line at all, while 1234 fen read as ¥12.34. A description of blanks
    // counts as none, and a missing plan name has a fixed text in its place.
    const QList<Row> rows = {
        {"no credit, no name, no label", {target(1000, 1000, std::nullopt, {}, "  "), {}, 0}, "", "未知套餐", "", "", "",
         "确认升级 ¥10.00"},
        {"credit and a label", {target(9900, 12800, std::nullopt, QStringLiteral("12个月"), QStringLiteral("更多线路")),
                                QStringLiteral("月付标准"), 1234},
         "当前套餐可折算 ¥12.34", "月付标准", "原价 ¥128.00", "✨ 有效期重新计算12个月", "更多线路",
         "确认升级 ¥99.00 · 12个月"},
        {"told not to strike a far higher price", {target(1000, 90000, false, {}, {}), {}, 0}, "", "未知套餐", "", "", "",
         "确认升级 ¥10.00"},
        {"told to strike equal prices", {target(1000, 1000, true, {}, {}), {}, 0}, "", "未知套餐", "原价 ¥10.00", "", "",
         "确认升级 ¥10.00"},
        // 10.005 reads as 1001 fen: a difference of one fen is not more than 0.01.
        {"half a fen above is no strike", {target(1000, fenFromYuan(Json(10.005), "p"), std::nullopt, {}, {}), {}, 0},
         "", "未知套餐", "", "", "", "确认升级 ¥10.00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<std::pair<QString, QString>> confirmed;
        PlanUpgradeModel sheet(row.offer, [&](QString way, QString coupon) { confirmed = {way, coupon}; });
        EXPECT_EQ(sheet.creditText(), row.credit);
        EXPECT_EQ(sheet.currentName(), row.current);
        EXPECT_EQ(sheet.strikeText(), row.strike);
        EXPECT_EQ(sheet.durationTag(), row.tag);
        EXPECT_EQ(sheet.desc(), row.desc);
        EXPECT_EQ(sheet.confirmText(), row.button);
        // The balance is not among the ways an upgrade accepts, so this call must be ignored and
        // the way stay at its default.
        sheet.selectWay(QStringLiteral("balance"));
        sheet.confirm();
        EXPECT_EQ(confirmed, (std::pair<QString, QString>{"alipay", ""})) << "untouched, the way is Alipay";
    }
}

// Records which dialog the rules asked for and answers with a set decision.
struct FakeDialogs final : PurchaseAdviceDialogs
{
    // Can be switched through the field below. It is true by default, so the rules find somewhere
    // to show their dialogs.
    bool attached() const override { return isAttached; }
    QCoro::Task<std::optional<PlanAdviceDecision>> showDowngradeWarning(Plan, UpsellRules) override
    {
        // Names are appended, not overwritten, so a second dialog for the same purchase would show
        // up in the comparison.
        shown.append(QStringLiteral("downgrade"));
        co_return answer;
    }
    QCoro::Task<std::optional<PlanAdviceDecision>> showUpgradeRecommendation(Plan, UpsellRules,
                                                                              QList<Plan> plans) override
    {
        shown.append(QStringLiteral("recommend"));
        // Kept in the order given, because the order of the recommendations is part of what the
        // rows check.
        recommended = plans;
        co_return answer;
    }
    QCoro::Task<std::optional<PlanAdviceDecision>> showTrafficWarning(TrafficWarning, Plan) override
    {
        shown.append(QStringLiteral("traffic"));
        co_return answer;
    }
    bool isAttached = true;
    // Cancel unless a test sets another decision, so the advice ends after the first dialog's
    // answer.
    std::optional<PlanAdviceDecision> answer = PlanAdviceDecision{PlanAdviceAction::cancel, std::nullopt};
    QStringList shown;
    QList<Plan> recommended;
};

// The 30 days matter: a plan without a duration gets no downgrade warning. Type P is what the
// rules treat as a personal plan, and a row passes another type to fall outside them.
Plan personal(qint64 id, qint64 userClass, qint64 gb, Fen price, const char *type = "P")
{
    Plan p;
    p.id = id;
    p.userClass = userClass;
    p.transferGb = gb;
    p.price = price;
    p.durationDays = 30;
    p.planType = QString::fromLatin1(type);
    return p;
}

// Both switches start on, so that a row which turns one off has a single reason for showing no
// dialog. Malformed JSON in a test throws here, before any advice runs.
UpsellRules rulesWith(const char *json)
{
    UpsellRules r;
    r.enabled = true;
    r.qualified = true;
    r.rules = Json::parse(json);
    return r;
}

TEST(PurchaseAdvice, PicksTheDialogByTheRules)
{
    // Plan 4 has the class and the traffic that several rules ask for but is not personal, so it
    // may not turn up in any list of recommendations.
    const QList<Plan> all = {personal(1, 1, 100, 1500), personal(2, 2, 200, 2500), personal(3, 2, 500, 4000),
                             personal(4, 2, 300, 2600, "EF")};
    // A class 1 plan with at least 50 GB triggers it. Of the class 2 plans only number 2, with 200
    // GB, lies between 150 and 250; number 3 has 500.
    const char *toClass2 = R"([{"trigger_class": 1, "trigger_bw_min": 50,
                                "recommend": [{"target_class": 2, "target_bw_min": 150, "target_bw_max": 250}]}])";
    struct Row
    {
        const char *name;
        Plan plan;
        UpsellRules rules;
        QStringList shown;
        QList<qint64> recommended;
    };
    UpsellRules downgrade = rulesWith("[]");
    downgrade.downgradeWarn = true;
    // The current level is 3, so a class 2 plan is a step down, a class 3 plan is not, and class 0
    // is left out although it is lower.
    downgrade.userClass = 3;
    UpsellRules unqualified = rulesWith(toClass2);
    unqualified.qualified = false;
    Plan noDays = personal(2, 2, 200, 2500);
    noDays.durationDays = 0;
    // In the long row the first rule finds no plan of class 9 and the bare 7 is skipped. The third
    // rule takes plan 3 by its floor of 400 GB, skips the string, then adds plan 2. Plan 3 matches
    // again there but is not listed twice, which gives 3, 2.
    const QList<Row> rows = {
        {"not a personal plan", personal(11, 1, 100, 1500, "EF"), rulesWith(toClass2), {}, {}},
        {"not qualified", all[0], unqualified, {}, {}},
        {"below the current level warns", all[1], downgrade, {"downgrade"}, {}},
        {"the current level does not", personal(5, 3, 100, 1500), downgrade, {}, {}},
        {"no days does not", noDays, downgrade, {}, {}},
        {"class 0 does not", personal(6, 0, 100, 1500), downgrade, {}, {}},
        {"a rule without an upper bound matches any traffic above its floor", personal(7, 1, 99999, 1500),
         rulesWith(toClass2), {"recommend"}, {2}},
        {"below the floor no rule matches", personal(8, 1, 49, 1500), rulesWith(toClass2), {}, {}},
        {"a rule without plans leaves it to the next", all[0],
         rulesWith(R"([{"trigger_class": 1, "recommend": [{"target_class": 9}]}, 7,
                       {"trigger_class": 1, "recommend": [{"target_class": 2, "target_bw_min": 400}, "x",
                                                          {"target_class": 2}]}])"),
         {"recommend"}, {3, 2}},
        {"no rule with plans: no dialog", all[0], rulesWith(R"([{"trigger_class": 1, "recommend": []}])"), {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // New for each row, so that no dialog from an earlier one is counted.
        FakeDialogs dialogs;
        (void)runTask(adviseBeforePurchase(all, row.plan, row.rules, dialogs));
        EXPECT_EQ(dialogs.shown, row.shown);
        QList<qint64> ids;
        for (const Plan &p : dialogs.recommended)
            ids.append(p.id);
        EXPECT_EQ(ids, row.recommended);
    }

    // A value of the wrong kind fails the advice before any dialog.
    FakeDialogs dialogs;
    // An entry that is not an object is skipped, as the rows above show, but a field of the wrong
    // kind inside an object is an error: a string or a boolean for a class, an object for the
    // list.
    for (const char *bad : {R"([{"trigger_class": "1"}])", R"([{"trigger_class": 1, "recommend": {}}])",
                            R"([{"trigger_class": 1, "recommend": [{"target_class": true}]}])"}) {
        SCOPED_TRACE(bad);
        // The exception is caught inside the coroutine and turned into a result, so the test does
        // not depend on how runTask passes exceptions on.
        const auto refused = [&]() -> QCoro::Task<bool> {
            try {
                (void)co_await adviseBeforePurchase(all, all[0], rulesWith(bad), dialogs);
            } catch (const AdviceRuleError &) {
                co_return true;
            }
            co_return false;
        };
        EXPECT_TRUE(runTask(refused()));
    }
    // The one object served all three bad rules, so an empty list clears each of them.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(PurchaseAdvice, PerDayPricesComeFromFen)
{
    // 25000 / 365 is 68.49 fen a day, shown as 0.68 yuan.
    EXPECT_EQ(perDayPriceText(25000, 365), QStringLiteral("0.68"));
    // Zero days must not be divided by, and read as no cost per day.
    EXPECT_EQ(perDayPriceText(25000, 0), QStringLiteral("0.00"));
    // The difference is taken first: 15000 / 365 is 41.09 fen, shown as 0.41.
    EXPECT_EQ(extraPerDayText(40000, 25000, 365), std::optional<QString>(QStringLiteral("0.41")));
    EXPECT_EQ(extraPerDayText(25000, 40000, 365), std::nullopt) << "a cheaper plan costs nothing more";
    EXPECT_EQ(extraPerDayText(40000, 25000, 0), std::nullopt);
    // One fen over 365 days is far below what two decimals can show, so there is no text at all
    // instead of an extra of 0.00.
    EXPECT_EQ(extraPerDayText(25001, 25000, 365), std::nullopt) << "below half a fen a day reads as 0.00";

    UpsellRules rules;
    // The per-day figures use the days in the rules, not the plan's own 30, which would give 1500
    // / 30 = 50 fen, or 0.50.
    rules.planDays = 0;
    rules.promoEnabled = true;
    rules.promoCoupon = QStringLiteral("SAVE20");
    const auto dialog = PurchaseAdviceModel::recommend(personal(1, 1, 100, 1500), rules, {personal(2, 2, 200, 2500)});
    EXPECT_EQ(dialog->chosenPriceLine(), QStringLiteral("¥15.00  (日均 0.00 元/天)"));
    const QVariantMap card = dialog->recommendations().at(0).toMap();
    EXPECT_EQ(card.value("perDayText").toString(), QStringLiteral("0.00 元/天"));
    // Plan 2 costs 1000 fen more, but without days there is no extra per day, and the card gets an
    // empty text for it.
    EXPECT_EQ(card.value("extraText").toString(), QString());
    EXPECT_EQ(dialog->proceedText(), QStringLiteral("支付 ¥15.00 购买原方案"));
}

TEST(PurchaseAdvice, CopyingTheCouponKeepsTheDialogOpenAndTheNoticeGoesAfterTwoSeconds)
{
    // In place before the dialog is made, so that the notice's two seconds run on this clock and
    // not in real time.
    test::ScopedFakeClock clock;
    test::RecordingClipboard board;
    // Put in after the board and so taken out before it goes, which means the installed clipboard
    // never points at a dead object.
    const ScopedOverride<Clipboard *> useBoard(installedClipboard(), &board);
    UpsellRules rules;
    rules.promoEnabled = true;
    rules.promoCoupon = QStringLiteral("SAVE20");
    const auto dialog = PurchaseAdviceModel::recommend(personal(1, 1, 100, 1500), rules, {personal(2, 2, 200, 2500)});
    int closes = 0;
    QObject::connect(dialog.get(), &PurchaseAdviceModel::closeRequested, [&] { ++closes; });
    dialog->copyCoupon();
    EXPECT_EQ(board.texts, QStringList{QStringLiteral("SAVE20")});
    EXPECT_EQ(dialog->noticeText(), QStringLiteral("优惠码已复制"));
    EXPECT_EQ(closes, 0);
    // Copying is no decision. Settling the answer here would let the purchase go on while the user
    // is still reading the dialog.
    EXPECT_FALSE(dialog->answer().isSettled());
    // The notice still stands at 1999 ms and is gone at exactly 2000.
    clock->advance(1999);
    EXPECT_EQ(dialog->noticeText(), QStringLiteral("优惠码已复制"));
    clock->advance(1);
    EXPECT_EQ(dialog->noticeText(), QString());

    // The number is a position in the recommended list, not a plan id: position 0 holds the plan
    // with id 2.
    dialog->switchTo(0);
    EXPECT_EQ(closes, 1);
    // Two layers are tested before the lines below dereference them: that the answer has settled,
    // and that it holds a decision, since it may also settle without one.
    ASSERT_TRUE(dialog->answer().value() && *dialog->answer().value());
    EXPECT_EQ((*dialog->answer().value())->action, PlanAdviceAction::switchPlan);
    EXPECT_EQ((*dialog->answer().value())->plan->id, 2);
}

} // namespace
} // namespace bw
