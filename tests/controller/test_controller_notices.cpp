// How a failure reaches the user: the notice queue (one at a time, 3 s each)
// and the guarded run of a controller step with its notice or dialog.

#include "controller/config_apply.h"
#include "controller/controller_action.h"
#include "controller/message_host.h"
#include "models/records/app_log.h"
#include "models/records/vault_outcomes.h"
#include "models/state/global_state.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <stdexcept>

namespace {

using namespace bw;

// Everything here goes in through globalState() and safeRun() and comes out in three places: host
// holds the notices, dialogs the requested messages and logs the payloads of the log sink. Time
// moves only by clock->advance(), so the display times can be checked to the millisecond.
class NoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globalState().setNavigator(&navigator);
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        // The navigator is the context object of this connection, which lets TearDown cut it by
        // naming that receiver. Each request is answered at once with an empty QVariant, so none
        // stays open after it is recorded.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &navigator,
                         [this](int id, const QString &title, const QString &message, bool cancelable, bool) {
                             dialogs.append({title, message, cancelable});
                             globalState().answerMessage(id, QVariant());
                         });
    }
    void TearDown() override
    {
        QObject::disconnect(&globalState(), nullptr, &navigator, nullptr);
        // The sink's lambda holds this fixture's address and globalState() outlives the test, so
        // both must let go of the fixture before its members are destroyed.
        setAppLogListSink({});
        globalState().setNavigator(nullptr);
    }
    QStringList shownTexts() const
    {
        QStringList out;
        for (const CommonMessage &m : host.shown())
            out.append(m.text);
        return out;
    }

    struct Dialog
    {
        QString title;
        QString message;
        bool cancelable = false;
    };

    // Declared first, so the fake clock is in place before the MessageHost is built and is taken
    // away only after the host is gone.
    test::ScopedFakeClock clock;
    QObject navigator;
    MessageHost host;
    QStringList logs;
    QList<Dialog> dialogs;
};

TEST_F(NoticesTest, NoticesShowOneAtATimeForThreeSecondsEach)
{
    globalState().showNotifier(QStringLiteral("one"));
    globalState().showNotifier(QStringLiteral("two"));
    globalState().showNotifier(QStringLiteral("three"), std::nullopt, true);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("one")});
    // The count leaves out the notice on show: three were raised, one is visible, two wait.
    EXPECT_EQ(host.pendingCount(), 2);
    // A lower-case version 4 UUID without braces; the same id is the handle for closeMessage() and
    // triggerAction().
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(host.shown().first().id)
                    .hasMatch());
    EXPECT_TRUE(logs.contains(QStringLiteral("[APP] message: one")));
    EXPECT_FALSE(logs.contains(QStringLiteral("[APP] message: three"))) << "a quiet notice writes no line";

    clock->advance(2999);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("one")});
    clock->advance(1);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("two")});

    // Closing one shows the next at once; its own timer no longer counts.
    clock->advance(1000);
    // "two" came up at 3000 ms and is closed at 4000, so "three" runs from 4000 to 7000. The
    // advance to 6999 passes 6000, where the timer of "two" would have fired; a timer left running
    // would take "three" down early.
    host.closeMessage(host.shown().first().id);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("three")});
    clock->advance(2999);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("three")});
    clock->advance(1);
    EXPECT_TRUE(host.shown().isEmpty());
}

TEST_F(NoticesTest, AFailedStepIsToldOnceAsANoticeOrInADialog)
{
    // The co_return is never reached, but it makes the lambda a coroutine: the error is kept in
    // the task and comes out when that is awaited, not at the call.
    auto failWith = [](std::exception_ptr error) {
        return std::function<QCoro::Task<void>()>([error]() -> QCoro::Task<void> {
            std::rethrow_exception(error);
            co_return;
        });
    };
    const auto busy =
        std::make_exception_ptr(LegacyPlaintextIoBusyException(QStringLiteral("core-reader"), 5, std::chrono::seconds(3)));

    // Under the apply's mapper the busy store offers a retry; plain, it does not.
    int retries = 0;
    SafeRunOptions mapped;
    mapped.errorMapper = [](const std::exception_ptr &e) -> std::optional<ApplyFailureNotice> {
        return applyErrorNoticeFor(e, ApplyPresenter::inner);
    };
    mapped.retry = [&retries] { ++retries; };
    EXPECT_FALSE(test::runTask(safeRun(failWith(busy), mapped)));
    // The clock stands still between the two runs, so this second notice waits behind the first.
    EXPECT_FALSE(test::runTask(safeRun(failWith(busy))));
    ASSERT_EQ(host.shown().size(), 1);
    EXPECT_EQ(host.shown().first().text, QStringLiteral("线路配置暂时无法准备，请稍后重试"));
    EXPECT_EQ(host.shownEntries().first().toMap().value(QStringLiteral("actionText")), QStringLiteral("重试"));
    host.triggerAction(host.shown().first().id);
    EXPECT_EQ(retries, 1);
    // The second notice starts its own 3 s only when the first goes. Had the press on the action
    // started it, it would be over by now and the list empty.
    clock->advance(3000);
    ASSERT_EQ(host.shown().size(), 1);
    EXPECT_EQ(host.shown().first().text, QStringLiteral("线路配置暂时无法准备，请稍后重试"));
    // Both notices have the same text, so the empty action is what tells the second from the
    // first.
    EXPECT_EQ(host.shownEntries().first().toMap().value(QStringLiteral("actionText")), QString());

    // Not as a notice and untitled: the "tip" dialog with both buttons, the
    // outside text shown literally.
    const auto marked = std::make_exception_ptr(std::runtime_error("<img src=\"http://192.0.2.1/x.png\"><b>bad</b>"));
    SafeRunOptions dialog;
    dialog.asNotice = false;
    EXPECT_FALSE(test::runTask(safeRun(failWith(marked), dialog)));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].title, GlobalState::tipTitle());
    EXPECT_TRUE(dialogs[0].cancelable);
    EXPECT_EQ(dialogs[0].message, QStringLiteral("&lt;img src=&quot;http://192.0.2.1/x.png&quot;&gt;&lt;b&gt;bad&lt;/b&gt;"));
    // Escaping is for the dialog only; the log line keeps the text as it was thrown.
    EXPECT_TRUE(logs.contains(QStringLiteral("[APP] null ===> <img src=\"http://192.0.2.1/x.png\"><b>bad</b>, (no stack)")));

    // With rethrow the clean-up has run by the time the caller sees the error.
    bool finished = false;
    SafeRunOptions rethrow;
    rethrow.rethrow = true;
    rethrow.finally = [&finished] { finished = true; };
    rethrow.errorMapper = [](const std::exception_ptr &) -> std::optional<ApplyFailureNotice> {
        return ApplyFailureNotice{};
    };
    bool sawFinished = false;
    // The lambda needs a name because its coroutine reads the captures through the lambda object,
    // which must live until the task has ended.
    auto caller = [&]() -> QCoro::Task<bool> {
        try {
            co_await safeRun(failWith(marked), rethrow);
        } catch (const std::runtime_error &) {
            // The flag is copied inside the handler, since a look at it after the run would also
            // pass if the clean-up came later than the catch. Without a rethrow the copy stays
            // false and the test fails too.
            sawFinished = finished;
        }
        co_return true;
    };
    test::runTask(caller());
    EXPECT_TRUE(sawFinished);
}

} // namespace
