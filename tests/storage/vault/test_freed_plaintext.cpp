// An apply through the plaintext path, background refill included, must not
// leave the decrypted profile or the storage key in freed memory. This test
// executable replaces free and realloc with versions that look into every
// block before it goes back to the allocator.

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "storage/files/managed_temp.h"
#include "storage/handoff_store_test_access.h"
#include "storage/storage_test_support.h"
#include "storage/vault/prepare_for_core_read.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/ready_pack_producers.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/stored_profile_reads.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <malloc.h>

// AddressSanitizer brings its own allocator, which these replacements would
// bypass; the probe runs in the ordinary build only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_ALLOCATOR_IS_SANITIZED 1
#endif
#endif

#ifndef BW_ALLOCATOR_IS_SANITIZED
extern "C" {
void __libc_free(void *ptr);
void *__libc_realloc(void *ptr, size_t size);
}
#endif

namespace {

// What the probe looks for; set only while a scan window is open.
struct Needle
{
    const char *data = nullptr;
    size_t size = 0;
};
Needle g_needles[2];
std::atomic<bool> g_scanning{false};
std::atomic<int> g_hits[2];

[[maybe_unused]] void scanBlock(void *ptr)
{
    const size_t usable = malloc_usable_size(ptr);
    for (int i = 0; i < 2; ++i) {
        const Needle &n = g_needles[i];
        if (n.size && usable >= n.size && memmem(ptr, usable, n.data, n.size))
            g_hits[i].fetch_add(1);
    }
}

} // namespace

#ifndef BW_ALLOCATOR_IS_SANITIZED
extern "C" void free(void *ptr)
{
    if (ptr && g_scanning.load(std::memory_order_acquire))
        scanBlock(ptr);
    __libc_free(ptr);
}

extern "C" void *realloc(void *ptr, size_t size)
{
    // A block that moves leaves its old bytes behind, as a free would.
    if (ptr && size && g_scanning.load(std::memory_order_acquire) && malloc_usable_size(ptr) < size)
        scanBlock(ptr);
    return __libc_realloc(ptr, size);
}
#endif

namespace bw {
namespace {

constexpr qint64 kProfile = 21;
constexpr qint64 kAuth = 4;
constexpr qint64 kConnection = 9;
const QByteArray kMarker("marker-document-5f1c0e9a7d3b");

QByteArray markerDocument()
{
    QByteArray document("proxies: []\nrules: []\n# ");
    document += kMarker;
    document += '\n';
    return document;
}

// A worker that refuses the stage, so the apply takes the plaintext path and
// then refills the slot in the background.
QCoro::Task<StagingResult> refusingWorker(QByteArray, QByteArray)
{
    StagingResult result;
    result.status = VaultStagingStatus::binInputRejected;
    result.inputRejection = VaultBinInputRejection::keyInvalid;
    result.detail = QStringLiteral("refused-by-test");
    co_return result;
}

class FreedPlaintextTest : public ::testing::Test
{
protected:
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<DirectStageWorker>> m_useWorker;
    std::optional<ScopedOverride<CredentialStore *>> m_useCredentialStore;
    FreedPlaintextTest()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        resetStoredProfileReadsForTesting();
        HandoffStoreTestAccess::reset(handoffStore());
        m_usePreferences.emplace(installedPreferences(), &prefs);
        m_useCredentialStore.emplace(installedCredentialStore(), &credentials);
        resetStorageKeyForTesting();
        storageKey = test::runTaskWithFakeClock(*clock, configEncryptionKey()).toByteArray();
        m_useWorker.emplace(directStageWorkerHook(), refusingWorker);
        handoffStore().setCoreCapabilities(CoreCapabilities{kConnection, {1}, {1}});
    }
    ~FreedPlaintextTest() override
    {
        g_scanning.store(false);
        m_useWorker.reset();
        HandoffStoreTestAccess::reset(handoffStore());
        resetStoredProfileReadsForTesting();
        resetStorageKeyForTesting();
        m_useCredentialStore.reset();
        m_usePreferences.reset();
    }

    static bool sidecarWritten()
    {
        return !QDir(profilesDirPath())
                    .entryList({QString::number(kProfile) + QStringLiteral(".vault-*-ready-*")}, QDir::Files)
                    .isEmpty();
    }

    test::TempAppRoot root;
    test::LogCapture log;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    QByteArray storageKey;
};

TEST_F(FreedPlaintextTest, NoFreedBlockHoldsTheDocumentOrTheKeyAfterAPlaintextApply)
{
#ifdef BW_ALLOCATOR_IS_SANITIZED
    GTEST_SKIP() << "the probe replaces the C library's free, which AddressSanitizer owns in this build";
#endif
    const QByteArray document = markerDocument();
    {
        const QByteArray sealed = aesGcmSeal(document, storageKey);
        QDir().mkpath(profilesDirPath());
        QFile bin(profileBinPath(kProfile));
        ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
        bin.write(sealed);
    }
    g_needles[0] = {kMarker.constData(), size_t(kMarker.size())};
    g_needles[1] = {storageKey.constData(), size_t(storageKey.size())};
    g_hits[0] = 0;
    g_hits[1] = 0;
    g_scanning.store(true, std::memory_order_release);

    std::optional<CoreReadSource> source = test::runTaskWithFakeClock(
        *clock, prepareForCoreRead(kProfile, kAuth, [] { return true; }, true, kConnection));
    ASSERT_TRUE(source.has_value());
    ASSERT_NE(source->plaintext(), nullptr) << "the apply took the plaintext path";
    const bool refilled = test::waitUntil([] { return handoffStore().publishedEntry() != nullptr; });
    const bool backfilled = test::waitUntil([] { return sidecarWritten(); });
    test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfile));
    source.reset();

    g_scanning.store(false, std::memory_order_release);
    EXPECT_TRUE(refilled) << "the background refill published a sealed pack";
    EXPECT_TRUE(backfilled) << "the refill went on to write the sidecar";
    EXPECT_EQ(g_hits[0].load(), 0) << "freed blocks that still held the decrypted document";
    EXPECT_EQ(g_hits[1].load(), 0) << "freed blocks that still held the storage key";
}

} // namespace
} // namespace bw
