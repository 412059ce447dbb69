// The two dialog openers: the account-unavailable dialog opens with its
// reason's texts and runs the chosen button's action only after it closed;
// the recovery dialog is marked shown before it opens.

#include "platform/placeholder.h"
#include "platform/tool_locator.h"
#include "shell/account_blocked_dialog.h"
#include "support/fake_page_neighbours.h"
#include "support/fake_process_runner.h"
#include "support/fake_recovery_link.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Both openers run here against doubles that record a request instead of carrying it out. For a
// blocked account, the opener passes the reason's title, text and buttons to the page feedback,
// waits for the answer, and then either opens the account page through the system's open tool,
// calls the shop hook or does nothing. The hooks add to one list of steps, so the order of calls
// can be compared directly. The remaining tests cover the default hooks, a page destroyed while
// the dialog is open, and the order of mark and open.
class RecordingHooks final : public DialogOpenerHooks
{
public:
    QCoro::Task<void> openShopPage(QObject *context) override
    {
        steps << QStringLiteral("shop");
        shopContext = context;
        co_return;
    }
    void markRecoveryDialogShown() override { steps << QStringLiteral("mark"); }
    QCoro::Task<void> openCoreRecoveryDialog(QObject *) override
    {
        steps << QStringLiteral("open");
        co_return;
    }

    QStringList steps;
    QObject *shopContext = nullptr;
};

TEST(AccountBlockedDialogOpener, OpensTheReasonsTextsAndRunsTheChosenAction)
{
    // An answer of nullopt stands for a dialog dismissed without a button. At most one of the two
    // flags is set, as one answer leads to one action.
    struct Case
    {
        const char *name;
        BlockReason reason;
        std::optional<QVariant> answer;
        bool opensAccountPage;
        bool opensShop;
    };
    const Case cases[] = {
        {"disabled, primary", BlockReason::disabled, QVariant(QStringLiteral("openAccountPage")), true, false},
        {"disabled, later", BlockReason::disabled, QVariant(QStringLiteral("close")), false, false},
        {"trial, buy on the web", BlockReason::trialExpired, QVariant(QStringLiteral("openAccountPage")), true, false},
        {"plan, primary", BlockReason::planExpired, QVariant(QStringLiteral("openShop")), false, true},
        {"traffic, dismissed", BlockReason::trafficExhausted, std::nullopt, false, false},
    };
    // The base ends in a slash, and the opened address must still have just one before "user". The
    // variable belongs to the whole process, so it is removed again at the end.
    qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        test::FakePageFeedback feedback;
        // Must be set before the opener runs, as the feedback double answers from this field.
        feedback.dialogAnswer = k.answer;
        test::ScopedFakeProcessRunner runner;
        // The open tool gets a prepared success reply, so no browser is started and the call is
        // kept for the checks below.
        runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
        RecordingHooks hooks;
        const ScopedOverride useHooks(installedDialogOpenerHooks(), &hooks);
        QObject page;

        test::runTask(showAccountBlockedDialog(&page, k.reason));

        ASSERT_EQ(feedback.dialogs, QStringList{QStringLiteral("AccountBlockedDialog")});
        const QVariantMap shown = feedback.dialogProperties.value(0);
        const AccountBlockedCopy copy = accountBlockedCopy(k.reason);
        EXPECT_EQ(shown.value(QStringLiteral("title")).toString(), copy.title);
        EXPECT_EQ(shown.value(QStringLiteral("text")).toString(), copy.message);
        const QVariantList buttons = shown.value(QStringLiteral("buttons")).toList();
        ASSERT_EQ(buttons.size(), 2);
        // The second button is the primary one: it carries the reason's label and is the filled
        // one.
        EXPECT_EQ(buttons[1].toMap().value(QStringLiteral("label")).toString(), copy.primaryLabel);
        EXPECT_TRUE(buttons[1].toMap().value(QStringLiteral("filled")).toBool());

        const QList<QStringList> opened = runner->callsTo(toolPath(Tool::Open));
        // Each run of the tool is kept as its list of arguments, so the expected value is one run
        // with one argument, or no run at all.
        EXPECT_EQ(opened, k.opensAccountPage ? QList<QStringList>{{QStringLiteral("https://site.test/user")}}
                                             : QList<QStringList>{});
        EXPECT_EQ(hooks.steps, k.opensShop ? QStringList{QStringLiteral("shop")} : QStringList{});
        if (k.opensShop)
            EXPECT_EQ(hooks.shopContext, &page);
    }
    qunsetenv("BRINDLEWAVE_WEBSITE_URL");
}

TEST(AccountBlockedDialogOpener, UntilTheShopIsBuiltItsButtonOpensTheAccountPage)
{
    qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
    // The list of reached placeholders outlives a single test, so it is emptied first. No hooks
    // are installed here, so the default ones answer.
    resetReachedPlaceholders();
    test::FakePageFeedback feedback;
    feedback.dialogAnswer = QVariant(QStringLiteral("openShop"));
    test::ScopedFakeProcessRunner runner;
    runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
    QObject page;

    test::runTask(showAccountBlockedDialog(&page, BlockReason::planExpired));

    // The answer is the same "openShop" that reached the shop hook in the table above; with the
    // default hooks it leads to the account page and notes the placeholder.
    EXPECT_EQ(runner->callsTo(toolPath(Tool::Open)), QList<QStringList>{{QStringLiteral("https://site.test/user")}});
    EXPECT_EQ(reachedPlaceholders(), QStringList{QStringLiteral("shop.openPage")});
    qunsetenv("BRINDLEWAVE_WEBSITE_URL");
}

TEST(AccountBlockedDialogOpener, APageGoneWhileTheDialogWasOpenOpensNoShop)
{
    RecordingHooks hooks;
    const ScopedOverride useHooks(installedDialogOpenerHooks(), &hooks);
    // The dialog answers only after the page that asked has gone.
    class LateFeedback final : public PageFeedback
    {
    public:
        void showAppDialog(const QString &, const QVariantMap &,
                           std::function<void(std::optional<QVariant>)> done) override
        {
            // Keeping the callback instead of calling it leaves the dialog open until the test
            // decides to answer.
            pending = std::move(done);
        }
        void showMessage(const QString &, const QString &, bool, std::function<void(std::optional<bool>)>) override {}
        void pushMessage(QObject *, const QString &) override {}
        QCoro::Task<std::optional<QVariant>> safeRun(std::function<QCoro::Task<QVariant>()>, QString, bool) override
        {
            co_return std::nullopt;
        }
        std::function<void(std::optional<QVariant>)> pending;
    } feedback;
    setPageFeedback(&feedback);
    auto page = std::make_unique<QObject>();
    bool done = false;
    // The coroutine reads its captures through the lambda object, so the lambda needs a name and
    // must live until the coroutine has finished. A temporary called on the spot would leave it
    // with dangling captures.
    auto run = [&]() -> QCoro::Task<void> {
        co_await showAccountBlockedDialog(page.get(), BlockReason::planExpired);
        done = true;
    };
    auto task = run();
    // The coroutine runs up to its first real wait when called, so the dialog has already been
    // requested here.
    ASSERT_TRUE(feedback.pending);
    EXPECT_FALSE(done) << "the opener completes only when the dialog closed";
    page.reset();
    // The answer asks for the shop, so only the destroyed page can be the reason that no step is
    // recorded.
    feedback.pending(QVariant(QStringLiteral("openShop")));
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(hooks.steps.isEmpty());
    // The feedback is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    setPageFeedback(nullptr);
}

TEST(CoreRecoveryDialogOpener, MarksTheRecoveryBeforeItOpensTheDialog)
{
    RecordingHooks hooks;
    {
        // The inner block ends this override early, so that the second half of the test runs with
        // the default hooks.
        const ScopedOverride useHooks(installedDialogOpenerHooks(), &hooks);
        test::runTask(showCoreRecoveryDialog(nullptr));
    }
    // The list is compared as a whole, so a reversed order or a repeated step fails as well.
    EXPECT_EQ(hooks.steps, (QStringList{QStringLiteral("mark"), QStringLiteral("open")}));

    // The default mark goes to the recovery manager through its link.
    test::FakeRecoveryLink link;
    const ScopedOverride useLink(installedRecoveryLink(), &link);
    test::runTask(showCoreRecoveryDialog(nullptr));
    EXPECT_TRUE(link.surfaced);
}

} // namespace
} // namespace bw
