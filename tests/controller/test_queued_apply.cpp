// Applies asked for behind an apply in flight: they fold into one queued
// apply, every caller learns that apply's receipt, a request made once it has
// started waits for the next one, and a queued apply that never runs or fails
// still answers.

#include "controller/queued_apply.h"

#include "models/state/debouncer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace bw {
namespace {

// The controller's apply as the queue meets it: each run waits for the test
// to release it and answers with the next sequence number.
struct ControllerApplies
{
    QCoro::Task<ConfigApplyReceipt> run(bool silence, bool force)
    {
        calls.append({silence, force});
        const SettleSignal release = gate;
        co_await release;
        if (throws)
            throw std::runtime_error("core gone");
        co_return ConfigApplyReceipt{ConfigApplyOutcome::appliedHandoff, 1, 0, ++seq, std::nullopt};
    }
    QList<std::pair<bool, bool>> calls;
    SettleSignal gate;
    qint64 seq = 0;
    bool throws = false;
};

class QueuedAppliesTest : public ::testing::Test
{
protected:
    // The receipt a caller got: none while its apply has not ended.
    static std::optional<ConfigApplyReceipt> receiptOf(const QueuedApplyOutcome &outcome)
    {
        QCoreApplication::processEvents();
        return outcome.isSettled() ? *outcome.value() : std::nullopt;
    }

    test::ScopedFakeClock clock;
    Debouncer debouncer;
    ControllerApplies controller;
    QueuedApplies queued{debouncer, [this](bool silence, bool force) { return controller.run(silence, force); }};
};

TEST_F(QueuedAppliesTest, CallersFoldedIntoOneApplyAllGetItsReceiptAndALaterCallerTheNextOnes)
{
    const QueuedApplyOutcome first = queued.queue(false);
    clock->advance(300);
    const QueuedApplyOutcome second = queued.queue(true);
    clock->advance(Debouncer::kDefaultDelayMs);
    ASSERT_EQ(controller.calls.size(), 1) << "the folded requests ran more than one apply";
    EXPECT_EQ(controller.calls.first(), std::pair(true, true)) << "silent, with the last call's force";

    // The queued apply has started: a request now may change what it read.
    const QueuedApplyOutcome third = queued.queue(false);
    EXPECT_FALSE(first.isSettled());

    SettleSignal firstGate = std::exchange(controller.gate, SettleSignal());
    firstGate.complete();
    ASSERT_TRUE(receiptOf(first));
    EXPECT_EQ(receiptOf(first)->seq, 1);
    EXPECT_EQ(receiptOf(second)->seq, 1);
    EXPECT_FALSE(third.isSettled());

    clock->advance(Debouncer::kDefaultDelayMs);
    ASSERT_EQ(controller.calls.size(), 2);
    controller.gate.complete();
    ASSERT_TRUE(receiptOf(third));
    EXPECT_EQ(receiptOf(third)->seq, 2);
}

TEST_F(QueuedAppliesTest, AQueuedApplyThatNeverRunsOrThrowsStillAnswers)
{
    const QueuedApplyOutcome dropped = queued.queue(true);
    debouncer.cancel(FunctionTag::applyProfile);
    EXPECT_TRUE(dropped.isSettled()) << "a caller would wait for an apply that will never run";
    EXPECT_FALSE(receiptOf(dropped));
    EXPECT_TRUE(controller.calls.isEmpty());

    controller.throws = true;
    const QueuedApplyOutcome failed = queued.queue(true);
    clock->advance(Debouncer::kDefaultDelayMs);
    controller.gate.complete();
    ASSERT_TRUE(receiptOf(failed));
    EXPECT_EQ(receiptOf(failed)->outcome, ConfigApplyOutcome::notApplied);
    EXPECT_EQ(receiptOf(failed)->reason, QStringLiteral("apply-threw: core gone"));
}

} // namespace
} // namespace bw
