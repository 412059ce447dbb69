#include "storage/vault/ready_pack_producers.h"

#include "storage/vault/handoff_pack.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/vault_sidecar.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace bw;

namespace {

constexpr qint64 kPackProfile = 31;

class ReadyPackProducersTest : public ::testing::Test
{
protected:
    ReadyTakeResult miss()
    {
        ReadyTakeResult read;
        read.key = store.readyKeyFor(kPackProfile, 1);
        read.kind = VaultReadyTakeKind::miss;
        return read;
    }

    QCoro::Task<DirectStageOutcome> stage(QByteArray bin, QByteArray key, qint64 budgetMs = 10000)
    {
        return runDirectStage(
            store, miss(), std::move(bin), SecretBytes::copyOf(key), startTimeBudgetMs(budgetMs), 1,
            [this](SealedPayload payload) { backfilled.append(payload); }, {}, [] { return true; });
    }

    test::TempAppRoot root;
    test::LogCapture log;
    HandoffStore store;
    QList<SealedPayload> backfilled;
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

TEST_F(ReadyPackProducersTest, AWorkerRejectionSettlesWithItsKindAndDetail)
{
    const QByteArray key(32, 'k');
    struct Case
    {
        const char *name;
        QByteArray bin;
        QByteArray key;
        VaultDirectSettledKind kind;
        const char *detail;
    };
    const Case cases[] = {
        {"a .bin over 4 MiB", QByteArray(kWorkerMaxBinSize + 1, 'x'), key, VaultDirectSettledKind::binOversize,
         "oversize"},
        {"a short storage key", aesGcmSeal("proxies: []", key), QByteArray(16, 'k'),
         VaultDirectSettledKind::keyInvalid, "key-length"},
        {"a .bin sealed under another key", aesGcmSeal("proxies: []", QByteArray(32, 'o')), key,
         VaultDirectSettledKind::binAuthCorrupt, "gcm-auth"},
        {"a .bin under 28 bytes", QByteArray(27, 'x'), key, VaultDirectSettledKind::binFormatCorrupt, "too-short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DirectStageOutcome outcome = test::runTask(stage(c.bin, c.key));
        EXPECT_EQ(outcome.lifecycle, VaultDirectLifecycle::settled);
        EXPECT_EQ(outcome.settledKind, c.kind);
        EXPECT_EQ(outcome.detail, QLatin1String(c.detail));
        // The ticket is free again and nothing was published.
        EXPECT_FALSE(store.inFlightTicket().has_value());
        EXPECT_EQ(store.publishedEntry(), nullptr);
    }
    EXPECT_TRUE(backfilled.isEmpty());
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::none);
}

TEST_F(ReadyPackProducersTest, ARejectedPayloadIsRememberedUntilTheProfileChanges)
{
    const QByteArray key(32, 'k');
    // Random bytes do not compress, so the pack would exceed its 1 MiB limit.
    const QByteArray bin = aesGcmSeal(randomBytes(2 * 1024 * 1024), key);

    const DirectStageOutcome first = test::runTask(stage(bin, key));
    EXPECT_EQ(first.settledKind, VaultDirectSettledKind::payloadRejected);
    EXPECT_NE(first.detail, QStringLiteral("known-payload-rejected"));

    const DirectStageOutcome second = test::runTask(stage(bin, key));
    EXPECT_EQ(second.lifecycle, VaultDirectLifecycle::settled);
    EXPECT_EQ(second.settledKind, VaultDirectSettledKind::payloadRejected);
    EXPECT_EQ(second.detail, QStringLiteral("known-payload-rejected"));
    EXPECT_EQ(log.count(QStringLiteral("[vault] direct worker settled")), 1);

    // A save of the profile makes the worker try again.
    store.markMutationBegin(kPackProfile, QStringLiteral("profile-save"));
    store.markMutationEnd(kPackProfile, QStringLiteral("profile-save"));
    const DirectStageOutcome third = test::runTask(stage(bin, key));
    EXPECT_EQ(third.settledKind, VaultDirectSettledKind::payloadRejected);
    EXPECT_EQ(third.detail, first.detail);
}

TEST_F(ReadyPackProducersTest, ALateWorkerResultOnlyFeedsTheSidecarBackfill)
{
    test::ScopedFakeClock clock;
    const ScopedOverride slowWorker(directStageWorkerHook(), [](QByteArray, QByteArray) -> QCoro::Task<StagingResult> {
        co_await bw::clock().sleep(3000);
        StagingResult result;
        result.cipher = QByteArray(64, 's');
        result.key = QStringLiteral("a2V5");
        co_return result;
    });

    const DirectStageOutcome outcome =
        test::runTaskWithFakeClock(*clock, stage(aesGcmSeal("doc", QByteArray(32, 'k')), QByteArray(32, 'k'), 1500));

    EXPECT_EQ(outcome.lifecycle, VaultDirectLifecycle::stillInFlightSameKey);
    ASSERT_TRUE(outcome.inFlight.has_value());
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::computeDisabled);
    EXPECT_EQ(log.count(QStringLiteral("[vault] direct stage timed out after 1500ms")), 1);
    // The ticket stays reserved so no second stage starts meanwhile.
    EXPECT_EQ(store.inFlightTicket(), outcome.inFlight);
    EXPECT_TRUE(backfilled.isEmpty());

    clock->advance(2000);

    ASSERT_EQ(backfilled.size(), 1);
    EXPECT_EQ(backfilled.first().cipher, QByteArray(64, 's'));
    EXPECT_EQ(store.publishedEntry(), nullptr);
    EXPECT_FALSE(store.inFlightTicket().has_value());
    EXPECT_EQ(log.count(QStringLiteral("direct late sealed payload queued")), 1);
}

TEST_F(ReadyPackProducersTest, ADirectStagePublishesTakesAndBackfillsACopy)
{
    store.setCoreCapabilities(CoreCapabilities{1, {1}, {1}});
    const QByteArray key(32, 'k');
    const DirectStageOutcome outcome = test::runTask(stage(aesGcmSeal("proxies: []\n", key), key));

    EXPECT_EQ(outcome.lifecycle, VaultDirectLifecycle::settled);
    EXPECT_EQ(outcome.settledKind, VaultDirectSettledKind::ready);
    ASSERT_TRUE(outcome.taken.has_value());
    EXPECT_TRUE(QFile::exists(outcome.taken->path));
    ASSERT_EQ(backfilled.size(), 1);
    // The backfill's bytes are its own: the pack's are the file's.
    QFile file(outcome.taken->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), backfilled.first().cipher);
    EXPECT_EQ(outcome.taken->descriptor.key, backfilled.first().key);
    EXPECT_FALSE(store.inFlightTicket().has_value());
    EXPECT_EQ(store.publishedEntry(), nullptr);
}

TEST_F(ReadyPackProducersTest, AHitRefillsTheSlotWithAFreshCloneOfThePack)
{
    store.setCoreCapabilities(CoreCapabilities{1, {1}, {1}});
    installReadyCloneProducer(store);
    const QByteArray key(32, 'k');
    const DirectStageOutcome outcome = test::runTask(stage(aesGcmSeal("proxies: []\n", key), key));
    ASSERT_TRUE(outcome.taken.has_value());

    ASSERT_TRUE(test::waitUntil([&] { return store.publishedEntry() != nullptr; }));
    const ReadyEntry &clone = *store.publishedEntry();
    EXPECT_NE(clone.path, outcome.taken->path);
    EXPECT_EQ(clone.descriptor.key, outcome.taken->descriptor.key);
    QFile taken(outcome.taken->path);
    QFile cloned(clone.path);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly) && cloned.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), cloned.readAll());
}

TEST_F(ReadyPackProducersTest, AnUpgradeBackfillWritesASidecarOnlyForItsOwnGeneration)
{
    const QByteArray key(32, 'k');
    const QByteArray bin = aesGcmSeal("proxies: []\n", key);
    QDir().mkpath(profilesDirPath());
    QFile binFile(profileBinPath(kPackProfile));
    ASSERT_TRUE(binFile.open(QIODevice::WriteOnly));
    binFile.write(bin);
    binFile.close();
    const SealedPayload payload{QByteArray(64, 'p'), QString::fromLatin1(QByteArray(32, 'c').toBase64())};
    auto sidecars = [] {
        return QDir(profilesDirPath()).entryList({QStringLiteral("*-ready-*")}, QDir::Files);
    };

    test::runTask(scheduleUpgradeBackfill(QString(24, QLatin1Char('0')), SecretBytes::copyOf(key), {}, payload, kPackProfile));
    EXPECT_TRUE(sidecars().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("upgrade backfill discarded after main changed")), 1);

    test::runTask(scheduleUpgradeBackfill(mainCipherNonceHex(bin), SecretBytes::copyOf(key), {}, payload, kPackProfile));
    ASSERT_EQ(sidecars().size(), 1);
    EXPECT_TRUE(sidecars().first().startsWith(QString::number(kPackProfile) + QStringLiteral(".vault-") +
                                              mainCipherNonceHex(bin)));
    EXPECT_EQ(log.count(QStringLiteral("upgrade backfill committed")), 1);
}

TEST_F(ReadyPackProducersTest, InlineRecoveryAdmitsOnlyAFailedWorkerAndSmallPlaintext)
{
    store.setCoreCapabilities(CoreCapabilities{1, {1}, {1}});
    DirectStageOutcome workerFailed;
    workerFailed.lifecycle = VaultDirectLifecycle::settled;
    workerFailed.settledKind = VaultDirectSettledKind::infrastructureFailure;
    workerFailed.failureKind = VaultDirectInfrastructureFailureKind::stageTaskFailedAfterRawSettled;
    DirectStageOutcome corrupt;
    corrupt.lifecycle = VaultDirectLifecycle::settled;
    corrupt.settledKind = VaultDirectSettledKind::binAuthCorrupt;
    struct Case
    {
        const char *name;
        DirectStageOutcome outcome;
        QByteArray plaintext;
        VaultReadyHydrateKind kind;
    };
    const Case cases[] = {
        {"a worker failure", workerFailed, QByteArray("proxies: []\n"), VaultReadyHydrateKind::ready},
        {"plaintext over 1 MiB", workerFailed, QByteArray(1048577, 'a'), VaultReadyHydrateKind::noAdmission},
        {"a corrupt .bin", corrupt, QByteArray("proxies: []\n"), VaultReadyHydrateKind::noAdmission},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backfilled.clear();
        const HydrateOutcome outcome = test::runTask(inlineSealedRecovery(
            store, startTimeBudgetMs(1500), 1, c.outcome, [this](SealedPayload p) { backfilled.append(p); },
            [] { return true; }, c.plaintext, {}, store.readyKeyFor(kPackProfile, 1)));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.taken.has_value(), c.kind == VaultReadyHydrateKind::ready);
        EXPECT_EQ(backfilled.size(), c.kind == VaultReadyHydrateKind::ready ? 1 : 0);
        // The caller's plaintext is left to the caller.
        EXPECT_FALSE(c.plaintext.startsWith('\0'));
        EXPECT_FALSE(store.inFlightTicket().has_value());
    }
}

TEST_F(ReadyPackProducersTest, APackOnlyFillPublishesForTheNextApplyAndLeavesASidecar)
{
    const QByteArray key(32, 'k');
    const QByteArray bin = aesGcmSeal("proxies: []\n", key);
    QDir().mkpath(profilesDirPath());
    QFile binFile(profileBinPath(kPackProfile));
    ASSERT_TRUE(binFile.open(QIODevice::WriteOnly));
    binFile.write(bin);
    binFile.close();
    const QByteArray plaintext("proxies: []\n");

    fillReadyFromPlaintext(store, bin, SecretBytes::copyOf(key), [] { return true; }, SecretBytes::copyOf(plaintext), kPackProfile,
                           store.readyKeyFor(kPackProfile, 1));

    ASSERT_TRUE(test::waitUntil([&] { return store.publishedEntry() != nullptr; }));
    EXPECT_TRUE(QFile::exists(store.publishedEntry()->path));
    EXPECT_EQ(plaintext, QByteArray("proxies: []\n"));
    ASSERT_TRUE(test::waitUntil([&] {
        return !QDir(profilesDirPath()).entryList({QStringLiteral("*-ready-*")}, QDir::Files).isEmpty();
    }));
    EXPECT_EQ(log.count(QStringLiteral("[vault-ready] pack-only ready profile=31")), 1);
}

TEST_F(ReadyPackProducersTest, ASidecarPayloadIsPublishedAndTakenOrWipedWhenReadsAreOff)
{
    store.setCoreCapabilities(CoreCapabilities{1, {1}, {1}});
    const HandoffPack pack = packForHandoff(QByteArray("proxies: []\n"));
    ASSERT_TRUE(pack.payload.has_value());
    auto consume = [&](QByteArray cipher) {
        return test::runTask(consumePersistentReady(store, startTimeBudgetMs(1500), 1, cipher, pack.payload->key,
                                                    [] { return true; }, {}, store.readyKeyFor(kPackProfile, 1)));
    };

    const QByteArray original(pack.payload->sealed.constData(), pack.payload->sealed.size());
    const HydrateOutcome ready = consume(QByteArray(original.constData(), original.size()));
    ASSERT_EQ(ready.kind, VaultReadyHydrateKind::ready);
    QFile file(ready.taken->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    EXPECT_EQ(ready.taken->descriptor.key, pack.payload->key);

    // Reads switched off: nothing is written and the caller's bytes are wiped.
    store.tripReadFuse(VaultReadFuseState::allReads, QStringLiteral("test"));
    QByteArray held(original.constData(), original.size());
    const HydrateOutcome fallback = consume(held);
    EXPECT_EQ(fallback.kind, VaultReadyHydrateKind::mechanismFallback);
    EXPECT_EQ(held, QByteArray(original.size(), '\0'));
}
