/*
 * Drives a handoff store through the life of its ready slot: a key is made, a fill begins under a
 * ticket, a path is reserved, the entry is published, and a take hands the file to a reader.
 * Mutations and a raised fuse cut that path short, so the checks look at both the returned kind
 * and the file on disk. The lane fixture queues slow operations under a fake clock. Tables cover
 * file names, envelope errors and channel routing. One case uses the process-wide store, which
 * outlives it and is therefore reset at both ends.
 */
#include "storage/vault/handoff_store.h"
#include "storage/vault/handoff_capability.h"
#include "storage/vault/profile_sweeps.h"
#include "storage/vault/stored_profile_reads.h"
#include "storage/handoff_store_test_access.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace bw {
namespace {

using test::runTaskWithFakeClock;

// Gives each case a new store over a temporary app root, so ticket numbers and descriptor counts
// start afresh.
class HandoffStoreTest : public ::testing::Test
{
protected:
    // publish() opens files in this directory without creating it, and QFile does not make missing
    // parents.
    HandoffStoreTest() { QDir().mkpath(appDataDirPath()); }

    // A published entry for the profile, with a real file behind it.
    ReadyEntry publish(qint64 profileId, qint64 authGeneration = 1)
    {
        // The ticket from beginReadyFill is what both reserveReadyPath and publishReady ask for,
        // so the steps cannot be reordered. A profile mutation between the key and the publish
        // would make the key stale.
        const ReadyKey key = store.readyKeyFor(profileId, authGeneration);
        const ReadyStartResult start = store.beginReadyFill(key, VaultReadyProducerKind::packPlaintext);
        EXPECT_EQ(start.kind, VaultReadyStartKind::started);
        ReadyEntry entry;
        entry.key = key;
        entry.path = QDir(appDataDirPath()).filePath(newHandoffFileName());
        entry.descriptor.name = QFileInfo(entry.path).fileName();
        entry.descriptor.key = QString(44, QLatin1Char('k'));
        // The bytes differ by profile, for example "sealed-1" for profile 1, so a mixed-up entry
        // shows in a comparison.
        entry.cipher = QByteArray("sealed-") + QByteArray::number(profileId);
        QFile f(entry.path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(entry.cipher);
        // Closed before the path is reserved, so the bytes are flushed and no open handle stands
        // in the way of a later delete.
        f.close();
        EXPECT_TRUE(store.reserveReadyPath(*start.ticket, entry.path));
        // A reserved path already counts as an active source before the entry is published.
        EXPECT_TRUE(store.isActiveHandoffSource(entry.path));
        EXPECT_EQ(store.publishReady(*start.ticket, entry).kind, VaultReadyFillKind::published);
        // QByteArray is implicitly shared, so the returned entry can point at the same cipher
        // buffer as the store's. AnotherProfilesEntryIsReleasedOnTake relies on that to see the
        // wipe.
        return entry;
    }

    // Polls instead of looking once, so a deletion that finishes after the store call has returned
    // still counts.
    bool gone(const QString &path)
    {
        return test::waitUntil([&] { return !QFile::exists(path); });
    }

    // Declared first, so it is set up before the store and torn down after it.
    test::TempAppRoot root;
    test::LogCapture log;
    HandoffStore store;
};

// Walks one key through busy, rejected, mutating and stale. The steps build on each other, since
// each one leaves the slot in the state the next needs.
TEST_F(HandoffStoreTest, OneProducerAtATimeAndRejectedPayloadsUntilAMutation)
{
    const ReadyKey a = store.readyKeyFor(1, 7);
    const ReadyStartResult first = store.beginReadyFill(a, VaultReadyProducerKind::packPlaintext);
    ASSERT_EQ(first.kind, VaultReadyStartKind::started);
    EXPECT_EQ(first.ticket->number, 1);

    // A second producer of another kind changes nothing: the key decides. The same key gets the
    // running ticket back in inFlight, while profile 2 is told that the slot is busy with
    // something else.
    const ReadyStartResult same = store.beginReadyFill(a, VaultReadyProducerKind::stageBinCipher);
    EXPECT_EQ(same.kind, VaultReadyStartKind::busySameKey);
    EXPECT_EQ(same.inFlight, first.ticket);
    EXPECT_EQ(store.beginReadyFill(store.readyKeyFor(2, 7), VaultReadyProducerKind::packPlaintext).kind,
              VaultReadyStartKind::busyOther);

    // The size gate refused it: the same key is not tried again...
    EXPECT_TRUE(store.releaseTicketRejected(*first.ticket));
    // The rejection already ended the ticket, so a second release finds nothing to release.
    EXPECT_FALSE(store.releaseTicket(*first.ticket));
    // The rejection holds for both producers that start from the document, whichever of them met
    // it. A clone of an already sealed pack is still let through under the same key.
    const struct
    {
        VaultReadyProducerKind producer;
        VaultReadyStartKind expected;
    } cases[] = {
        {VaultReadyProducerKind::packPlaintext, VaultReadyStartKind::knownPayloadRejected},
        {VaultReadyProducerKind::stageBinCipher, VaultReadyStartKind::knownPayloadRejected},
        {VaultReadyProducerKind::cloneSealed, VaultReadyStartKind::started},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.producer));
        const ReadyStartResult r = store.beginReadyFill(a, c.producer);
        EXPECT_EQ(r.kind, c.expected);
        // The cloneSealed row starts and holds a ticket. Giving it back leaves the slot idle for
        // the steps below.
        if (r.ticket)
            store.releaseTicket(*r.ticket);
    }

    // ...until the profile changes: during the save it is mutating, after
    // it the old key is stale and a fresh one starts.
    store.markMutationBegin(1, QStringLiteral("save"));
    // Even a key made after the mutation began is refused while it runs, so a fresh key is no way
    // around the wait.
    const ReadyKey during = store.readyKeyFor(1, 7);
    EXPECT_EQ(store.beginReadyFill(during, VaultReadyProducerKind::packPlaintext).kind, VaultReadyStartKind::mutating);
    store.markMutationEnd(1, QStringLiteral("save"));
    // Profile 1 and auth generation 7 are unchanged, yet the key from before the save is refused:
    // a key also depends on the mutations seen so far. The new key in the next check does not
    // inherit the earlier rejection either.
    EXPECT_EQ(store.beginReadyFill(a, VaultReadyProducerKind::packPlaintext).kind, VaultReadyStartKind::stale);
    EXPECT_EQ(store.beginReadyFill(store.readyKeyFor(1, 7), VaultReadyProducerKind::packPlaintext).kind,
              VaultReadyStartKind::started);
}

// A take moves the file out of the slot, so the second take must miss and must not call the hit
// callback again.
TEST_F(HandoffStoreTest, APublishedPackGoesToExactlyOneReader)
{
    const ReadyEntry entry = publish(1);
    std::vector<StagedVaultPayload> hits;
    auto onHit = [&hits](const StagedVaultPayload &p) { hits.push_back(p); };

    // The arguments are the auth generation (1), the connection generation (9), an optional owner
    // check, the profile id (1) and the hit callback.
    const ReadyTakeResult taken = store.takeReady(1, 9, {}, 1, onHit);
    EXPECT_EQ(taken.kind, VaultReadyTakeKind::hit);
    ASSERT_TRUE(taken.payload);
    EXPECT_EQ(taken.payload->path, entry.path);
    // The connection generation comes from the take, not from the published entry, which was
    // filled without one.
    EXPECT_EQ(taken.payload->connectionGeneration, 9);
    EXPECT_EQ(hits.size(), 1u);
    // The slot lets go of the entry without deleting its file. From here the reader has to dispose
    // of it.
    EXPECT_TRUE(QFile::exists(entry.path)) << "the reader owns the taken file";
    EXPECT_EQ(store.publishedEntry(), nullptr);
    EXPECT_FALSE(store.inFlightTicket()) << "without a clone producer the refill ticket is released";

    EXPECT_EQ(store.takeReady(1, 9, {}, 1, onHit).kind, VaultReadyTakeKind::miss);
    // Still one call: a miss does not reach the callback.
    EXPECT_EQ(hits.size(), 1u);
}

TEST_F(HandoffStoreTest, AHitStartsASealedCloneForTheNextRead)
{
    std::optional<ReadyTicket> cloneTicket;
    QByteArray cloneCipher;
    // This refill keeps its ticket and publishes nothing, which freezes the store in the state
    // between a hit and the finished clone.
    store.setReadyRefill([&](HandoffStore &, ReadyTicket ticket, ReadyEntry entry) {
        cloneTicket = ticket;
        cloneCipher = entry.cipher;
    });
    const ReadyEntry entry = publish(1);
    EXPECT_EQ(store.takeReady(1, 9, {}, 1, {}).kind, VaultReadyTakeKind::hit);
    ASSERT_TRUE(cloneTicket);
    // Taking a pack is no mutation, so the clone is made under the very key that was just served.
    EXPECT_EQ(cloneTicket->key, entry.key);
    EXPECT_EQ(cloneCipher, entry.cipher);
    // The refill still holds its ticket, so the next read learns that a pack for its key is on the
    // way instead of getting a plain miss.
    EXPECT_EQ(store.takeReady(1, 9, {}, 1, {}).kind, VaultReadyTakeKind::busySameKey);
}

// The slot holds one entry. A read for profile 2 gives up profile 1's pack, and its file goes with
// it.
TEST_F(HandoffStoreTest, AnotherProfilesEntryIsReleasedOnTake)
{
    const ReadyEntry a = publish(1);
    const ReadyTakeResult taken = store.takeReady(1, 9, {}, 2, {});
    EXPECT_EQ(taken.kind, VaultReadyTakeKind::miss);
    EXPECT_FALSE(taken.payload);
    EXPECT_EQ(store.publishedEntry(), nullptr);
    EXPECT_TRUE(gone(a.path));
    // The check works on the test's own copy, which sees zeros because the wipe is done in place
    // on the shared buffer. A wipe that detached first would leave this copy readable.
    EXPECT_EQ(a.cipher, QByteArray(a.cipher.size(), '\0')) << "the released cipher is zeroed";
}

// Covers the ways a take or publish ends without a hit: owner gone, other auth generation,
// mutation running, key gone stale.
TEST_F(HandoffStoreTest, RefusedAndNonMatchingTakes)
{
    const ReadyEntry a = publish(1, 1);
    // An owner check that says no leaves kind empty, which callers must tell apart from a miss.
    EXPECT_FALSE(store.takeReady(1, 9, [] { return false; }, 1, {}).kind);
    // Another auth generation is another key.
    EXPECT_EQ(store.takeReady(2, 9, {}, 1, {}).kind, VaultReadyTakeKind::miss);
    EXPECT_TRUE(gone(a.path));

    // The same profile and auth generation can be published again, as losing an entry to another
    // key is no mutation.
    const ReadyEntry b = publish(1, 1);
    store.markMutationBegin(1, QStringLiteral("save"));
    // The start of the mutation retires the entry. Its file goes before markMutationEnd is called.
    EXPECT_TRUE(gone(b.path));
    EXPECT_EQ(store.takeReady(1, 9, {}, 1, {}).kind, VaultReadyTakeKind::mutating);
    store.markMutationEnd(1, QStringLiteral("save"));

    // A producer whose key went stale while it worked is not published.
    const ReadyKey key = store.readyKeyFor(1, 1);
    const ReadyStartResult start = store.beginReadyFill(key, VaultReadyProducerKind::packPlaintext);
    // No profile is named here: an auth mutation alone is enough to make the key of a running fill
    // stale.
    store.markHandoffMutationAuth(QStringLiteral("teardown:sign-out"));
    // Only the key is filled in, because this entry is expected to be turned away before it could
    // be served.
    ReadyEntry late;
    late.key = key;
    // The first attempt reports why the key lost and also ends the ticket. The second attempt with
    // that ticket is therefore superseded, not stale.
    EXPECT_EQ(store.publishReady(*start.ticket, late).kind, VaultReadyFillKind::stale);
    EXPECT_EQ(store.publishReady(*start.ticket, late).kind, VaultReadyFillKind::superseded);
}

// Raises the fuse in two steps. Disabling compute stops new packs but leaves the published one
// readable; disabling reads takes that away too.
TEST_F(HandoffStoreTest, DisablingReadsRetiresThePublishedEntryForGood)
{
    store.setCoreCapabilities(CoreCapabilities{4, {1}, {1}});
    // The capabilities were declared for connection 4, so they say nothing for connection 5.
    EXPECT_TRUE(store.canUseReadySlot(4));
    EXPECT_FALSE(store.canUseReadySlot(5));

    const ReadyEntry entry = publish(1);
    store.disableVaultCompute(QStringLiteral("ready_pack_error"));
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::computeDisabled);
    EXPECT_TRUE(store.canUseReadySlot(4));
    EXPECT_NE(store.publishedEntry(), nullptr) << "a published pack may still be read";

    // Sampled after the compute step, so the difference of one below belongs to disableVaultReads
    // alone.
    const qint64 epoch = HandoffStoreTestAccess::storeEpoch(store);
    store.disableVaultReads();
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::allReads);
    EXPECT_EQ(HandoffStoreTestAccess::storeEpoch(store), epoch + 1);
    EXPECT_EQ(store.publishedEntry(), nullptr);
    EXPECT_TRUE(gone(entry.path));
    for (qint64 connection : {4, 5})
        EXPECT_FALSE(store.canUseReadySlot(connection));
    // With reads off, the take gives no kind at all, like a refused owner check, and not a miss.
    EXPECT_FALSE(store.takeReady(1, 9, {}, 1, {}).kind);

    // The fuse only rises.
    store.disableVaultCompute(QStringLiteral("later"));
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::allReads);
    EXPECT_EQ(log.count(QStringLiteral("[vault] read leg disabled reason=ipc_indeterminate")), 1);
    // disableVaultCompute was called twice, but the second call came when the fuse was already
    // higher and logged nothing.
    EXPECT_EQ(log.count(QStringLiteral("[vault] new compute disabled reason=")), 1);
}

// gen counts up per issued descriptor, while session is the store's run id and stays the same. The
// pair tells descriptors of one run apart.
TEST_F(HandoffStoreTest, DescriptorsNumberThemselvesWithinTheProcess)
{
    const HandoffDescriptor first = store.issueHandoffDescriptor(QStringLiteral(".handoff-a.bin"), QStringLiteral("k"));
    const HandoffDescriptor second = store.issueHandoffDescriptor(QStringLiteral(".handoff-b.bin"), QStringLiteral("k"));
    EXPECT_EQ(first.gen, 1);
    EXPECT_EQ(second.gen, 2);
    EXPECT_EQ(first.session, store.runId());
    EXPECT_EQ(second.session, first.session);
    EXPECT_EQ(first.session.size(), 24);
    EXPECT_FALSE(first.toString().contains(QStringLiteral("key")));
}

TEST(ZeroWhenSettled, WipesEveryCopyOnceThePendingWriteEnds)
{
    QByteArray sealed = QByteArray("sealed bytes");
    // Shares its buffer with sealed, standing in for the copy a file writer still holds. Neither
    // side may be modified before the wipe, or they would detach and the wipe would miss one.
    const QByteArray writersCopy = sealed;
    PendingIo pending;
    zeroWhenSettled(sealed, pending);
    EXPECT_EQ(writersCopy, QByteArray("sealed bytes")) << "still being written";
    // A failed write settles the operation just as a successful one does, so the error path must
    // wipe as well.
    pending.complete(IoResult::failure(QStringLiteral("disk full")));
    // Twelve is the length of "sealed bytes": the content is overwritten and the size is kept.
    EXPECT_EQ(writersCopy, QByteArray(12, '\0'));
    EXPECT_EQ(sealed, QByteArray(12, '\0'));

    QByteArray now = QByteArray("key material");
    // With no pending write there is nothing to wait for, so the wipe has happened by the time the
    // call returns.
    zeroWhenSettled(now, std::nullopt);
    EXPECT_EQ(now, QByteArray(12, '\0'));
}

TEST(HandoffFileName, OnlyPlainHandoffNamesAreSafe)
{
    // The length rows sit on either side of the limit: 9 characters of prefix, 115 of body and 4
    // of suffix make 128 and pass, while 116 in the body makes 129 and fails. The row ending in a
    // line break matters because a pattern closed with $ would also match just before it.
    const struct
    {
        QString name;
        bool safe;
    } cases[] = {
        {newHandoffFileName(), true},
        {QStringLiteral(".handoff-A_b-9.bin"), true},
        {QStringLiteral(".handoff-.bin"), false},
        {QStringLiteral(".handoff-a/b.bin"), false},
        {QStringLiteral(".handoff-a\\b.bin"), false},
        {QStringLiteral(".handoff-..bin"), false},
        {QStringLiteral(".handoff-a.b.bin"), false},
        {QStringLiteral("handoff-abc.bin"), false},
        {QStringLiteral(".handoff-abc.bin.tmp"), false},
        {QStringLiteral(".handoff-abc.bin\n"), false},
        {QStringLiteral(".handoff-") + QString(115, QLatin1Char('a')) + QStringLiteral(".bin"), true},
        {QStringLiteral(".handoff-") + QString(116, QLatin1Char('a')) + QStringLiteral(".bin"), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(isSafeHandoffFileName(c.name), c.safe);
    }
}

TEST(VaultEnvelope, ParsesTheCoresFailureText)
{
    // After the prefix comes a kind, then a message after the next colon, both trimmed: ": decrypt
    // :  tag mismatch  " gives decrypt and "tag mismatch". Later colons stay in the message, as in
    // "no such file: x". The colon before the kind may be absent, as in "envelopemalformed". Kinds
    // are case-sensitive, so DECRYPT becomes unknown but keeps its message.
    const struct
    {
        QString text;
        std::optional<VaultEnvelopeFailure> kind;
        QString message;
        // An empty envelope is a rejection, while the other envelope kinds in the table fall back
        // to the path. Text without the prefix at its very start, even after one space, is an
        // ordinary rejection, and no text means the check passed.
        VaultValidateDisposition disposition;
    } cases[] = {
        {QStringLiteral("@vault:v1:envelope: decrypt :  tag mismatch  "), VaultEnvelopeFailure::decrypt,
         QStringLiteral("tag mismatch"), VaultValidateDisposition::fallbackToPath},
        {QStringLiteral("@vault:v1:envelope:read:no such file: x"), VaultEnvelopeFailure::read,
         QStringLiteral("no such file: x"), VaultValidateDisposition::fallbackToPath},
        {QStringLiteral("@vault:v1:envelopemalformed"), VaultEnvelopeFailure::malformed, QString(),
         VaultValidateDisposition::fallbackToPath},
        {QStringLiteral("@vault:v1:envelope:empty"), VaultEnvelopeFailure::empty, QString(),
         VaultValidateDisposition::rejected},
        {QStringLiteral("@vault:v1:envelope"), VaultEnvelopeFailure::unknown, QString(),
         VaultValidateDisposition::fallbackToPath},
        {QStringLiteral("@vault:v1:envelope:DECRYPT:x"), VaultEnvelopeFailure::unknown, QStringLiteral("x"),
         VaultValidateDisposition::fallbackToPath},
        {QStringLiteral("proxy group 'a' has no proxies"), std::nullopt, QString(), VaultValidateDisposition::rejected},
        {QStringLiteral(" @vault:v1:envelope:read"), std::nullopt, QString(), VaultValidateDisposition::rejected},
        {QString(), std::nullopt, QString(), VaultValidateDisposition::passed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parsed = parseVaultEnvelopeError(c.text);
        // An assertion and not an expectation, since *c.kind below may be read only when both
        // sides hold a value.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->kind, *c.kind);
            EXPECT_EQ(parsed->message, c.message);
        }
        EXPECT_EQ(classifyValidateReply(c.text), c.disposition);
    }
}

// Fixture for the lane that runs fixed-path operations in turn. Time comes from the fake clock, so
// waits of several seconds cost no real time.
class HandoffLaneTest : public ::testing::Test
{
protected:
    // The name is taken by value because it is used again after the suspension, when a caller's
    // temporary would be gone.
    QCoro::Task<void> step(QString name, qint64 ms, bool fail = false)
    {
        events.append(name + QStringLiteral(" start"));
        co_await clock->sleep(ms);
        // Throws after the sleep, so a failing step leaves a start event but no end event.
        if (fail)
            throw std::runtime_error("write refused");
        events.append(name + QStringLiteral(" end"));
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::LogCapture log;
    HandoffStore store;
    QStringList events;
};

TEST_F(HandoffLaneTest, RunsOneAfterAnotherAndBoundsEachWait)
{
    // The three operations are queued before the first await, so they compete for the lane. a
    // fails at 100 ms, b then runs for 6000 ms, past the default budget of 5 s, and c follows. The
    // 10000 ms given to c leave room for b's run ahead of it.
    auto all = [this]() -> QCoro::Task<QList<FixedOpOutcome>> {
        auto a = runInHandoffLane(store, [this] { return step(QStringLiteral("a"), 100, true); },
                                  QStringLiteral("write-fixed"));
        auto b = runInHandoffLane(store, [this] { return step(QStringLiteral("b"), 6000); },
                                  QStringLiteral("delete-fixed"));
        auto c = runInHandoffLane(store, [this] { return step(QStringLiteral("c"), 10); }, QStringLiteral("write-fixed"),
                                  10000);
        QList<FixedOpOutcome> outcomes;
        outcomes.append(co_await a);
        outcomes.append(co_await b);
        outcomes.append(co_await c);
        co_return outcomes;
    };
    const QList<FixedOpOutcome> outcomes = runTaskWithFakeClock(*clock, all());
    // A failure and an overrun each affect their own outcome; c still completes.
    EXPECT_EQ(outcomes,
              QList<FixedOpOutcome>({FixedOpOutcome::failed, FixedOpOutcome::indeterminate, FixedOpOutcome::done}));
    // "b end" comes before "c start" although b had already been answered as indeterminate:
    // running out of budget ends the wait, not the operation or its hold on the lane.
    EXPECT_EQ(events, QStringList({"a start", "b start", "b end", "c start", "c end"}));
    EXPECT_EQ(log.count(QStringLiteral("[handoff] fixed-path op failed tag=write-fixed error=write refused")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[handoff] fixed-path op INDETERMINATE tag=delete-fixed budget=0:00:05.000000")),
              1);
}


// Pins the moments on the clock: the caller gets its answer at 5000 ms, but the next operation may
// not begin before 7000 ms, when the slow one has really ended.
TEST_F(HandoffLaneTest, ASevenSecondOpAnswersIndeterminateAtFiveAndHoldsTheNextUntilItEnds)
{
    QList<std::pair<QString, qint64>> at;
    // Times are kept relative to this, so the starting value of the fake clock does not matter.
    const qint64 start = clock->monotonicMs();
    // A coroutine lambda's captures live in the closure object and not in the coroutine frame, so
    // this must stay a named local that outlives the run.
    auto timed = [&](QString name, qint64 ms) -> QCoro::Task<void> {
        at.append({name + QStringLiteral(" start"), clock->monotonicMs() - start});
        co_await clock->sleep(ms);
    };
    auto all = [&]() -> QCoro::Task<void> {
        auto slow = runInHandoffLane(store, [&] { return timed(QStringLiteral("slow"), 7000); },
                                     QStringLiteral("delete-fixed"));
        auto next = runInHandoffLane(store, [&] { return timed(QStringLiteral("next"), 10); },
                                     QStringLiteral("write-fixed"), 10000);
        const FixedOpOutcome first = co_await slow;
        at.append({QStringLiteral("slow answered ") + QString::number(int(first)), clock->monotonicMs() - start});
        (void)co_await next;
    };
    runTaskWithFakeClock(*clock, all());
    // Were the lane released at the timeout, "next start" would read 5000 here, and two operations
    // could touch the same fixed path at once.
    const QList<std::pair<QString, qint64>> expected = {
        {QStringLiteral("slow start"), 0},
        {QStringLiteral("slow answered ") + QString::number(int(FixedOpOutcome::indeterminate)), 5000},
        {QStringLiteral("next start"), 7000},
    };
    EXPECT_EQ(at, expected);
}

// Needs the process-wide store, since its hits are refilled by a real clone without a
// setReadyRefill call here.
TEST_F(HandoffStoreTest, TheProcessStoreRefillsEveryHitAndSparesAnAppliesSourceFromTheSweep)
{
    HandoffStore &process = handoffStore();
    HandoffStoreTestAccess::reset(process);
    // The same steps as publish(), repeated because that helper works on the fixture's own store.
    const ReadyKey key = process.readyKeyFor(3, 1);
    const ReadyStartResult start = process.beginReadyFill(key, VaultReadyProducerKind::packPlaintext);
    ASSERT_EQ(start.kind, VaultReadyStartKind::started);
    ReadyEntry entry;
    entry.key = key;
    entry.path = QDir(appDataDirPath()).filePath(newHandoffFileName());
    entry.descriptor.name = QFileInfo(entry.path).fileName();
    entry.descriptor.key = QString(44, QLatin1Char('k'));
    entry.cipher = QByteArray("sealed pack");
    QFile f(entry.path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(entry.cipher);
    f.close();
    ASSERT_TRUE(process.reserveReadyPath(*start.ticket, entry.path));
    ASSERT_EQ(process.publishReady(*start.ticket, entry).kind, VaultReadyFillKind::published);

    const ReadyTakeResult first = process.takeReady(1, 9, {}, 3, {});
    ASSERT_EQ(first.kind, VaultReadyTakeKind::hit);
    // The clone is made in the background after the hit, so the second take has to wait until it
    // is published.
    ASSERT_TRUE(test::waitUntil([&] { return process.publishedEntry() != nullptr; }));
    const ReadyTakeResult second = process.takeReady(1, 9, {}, 3, {});
    ASSERT_EQ(second.kind, VaultReadyTakeKind::hit);
    EXPECT_NE(second.payload->path, first.payload->path);
    // The second hit starts another clone. Waiting for it keeps the sweep from running beside a
    // file that is still being written.
    ASSERT_TRUE(test::waitUntil([&] { return process.publishedEntry() != nullptr; }));

    // The apply that took the first pack still reads it.
    storedProfileReads().coreReadRegistry.emplace(
        3, CoreReadSource(SealedCoreRead{first.payload->path, first.payload->descriptor, 9}));
    test::runTask(sweepHandoffResidue(appDataDirPath(), std::chrono::seconds(5)));
    // Both packs have left the slot, and only the registered one survives: the registry entry is
    // what protects a file in use from the sweep.
    EXPECT_TRUE(QFile::exists(first.payload->path));
    EXPECT_FALSE(QFile::exists(second.payload->path));
    resetStoredProfileReadsForTesting();
    HandoffStoreTestAccess::reset(process);
}

// Each row sets up a store and a current connection, then checks which reason text, if any,
// explains the compatible channel.
TEST(HandoffRouting, TellsWhyTheConfigurationTakesTheCompatibleChannel)
{
    struct Case
    {
        const char *name;
        std::function<void(HandoffStore &)> setUp;
        std::optional<qint64> connection;
        bool probed;
        // Empty means that the encrypted handoff is used and there is nothing to explain.
        std::optional<QString> compat;
    };
    // The capabilities belong to connection 4, so a current connection of 5, or none, asks for a
    // new probe. Handoff version 2 is accepted and version 1 is not. setHandoffCapable establishes
    // the handoff without a declaration, hence "capable" has neither a probe nor a reason.
    const Case cases[] = {
        {"capable", [](HandoffStore &s) { s.setHandoffCapable(4); }, 4, false, std::nullopt},
        {"disabled", [](HandoffStore &s) { disableHandoff(s, QStringLiteral("error")); }, 4, false,
         QStringLiteral("本次会话已回退到兼容通道(加密交接失败过一次,配置改走明文文件)")},
        {"no caps", [](HandoffStore &) {}, 4, false, QStringLiteral("当前内核未声明加密交接能力,配置走兼容通道")},
        {"unknown version", [](HandoffStore &s) { s.setCoreCapabilities(CoreCapabilities{4, {1}, {1}}); }, 4, false,
         QStringLiteral("当前内核声明的交接版本本客户端不认识,配置走兼容通道")},
        {"other connection", [](HandoffStore &s) { s.setCoreCapabilities(CoreCapabilities{4, {2}, {1}}); }, 5, false,
         QStringLiteral("内核连接已换代,能力需要重新探测,本次走兼容通道")},
        {"no connection", [](HandoffStore &s) { s.setCoreCapabilities(CoreCapabilities{4, {2}, {1}}); },
         std::nullopt, false, QStringLiteral("内核连接已换代,能力需要重新探测,本次走兼容通道")},
        {"declared", [](HandoffStore &s) { s.setCoreCapabilities(CoreCapabilities{4, {2}, {1}}); }, 4, true,
         std::nullopt},
    };
    test::TempAppRoot root;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row, since a disabled handoff would otherwise carry over into the
        // rows after it.
        HandoffStore store;
        c.setUp(store);
        const DesktopHandoffRouting routing = handoffRoutingStatus(store, c.connection);
        EXPECT_EQ(routing.probed, c.probed);
        EXPECT_EQ(routing.compat, c.compat);
        // The handoff counts as established by a declaration or by setHandoffCapable, so the
        // "capable" row is named besides the probed one.
        EXPECT_EQ(isHandoffEstablishedFor(store, c.connection), c.probed || QLatin1String(c.name) == "capable");
    }
}

} // namespace
} // namespace bw
