// An apply must not leave the decrypted profile or the storage key in freed
// memory, and after a sign-out no copy of the account's document is left at
// all. This test executable looks into every block right before it goes back
// to the allocator: it replaces free and realloc in the ordinary build, and
// installs AddressSanitizer's free hook in the sanitized one.

#include "account/secure_storage.h"
#include "api/api_http_client.h"
#include "api/session_tokens.h"
#include "config/subscription_service.h"
#include "platform/background.h"
#include "platform/state/provider_container.h"
#include "support/core_test_peer.h"
#include "support/memory_profile_store.h"
#include "support/peer_core.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/secret_bytes.h"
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
#include "support/build_paths.h"

#ifdef BW_HAVE_LIBSECRET
#include "platform/libsecret_credential_store.h"

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#endif

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <malloc.h>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_ALLOCATOR_IS_SANITIZED 1
#endif
#endif

#ifdef BW_ALLOCATOR_IS_SANITIZED
#include <sanitizer/allocator_interface.h>
#else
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
constexpr int kNeedles = 3;
Needle g_needles[kNeedles];
std::atomic<bool> g_scanning{false};
std::atomic<int> g_hits[kNeedles];

__attribute__((no_sanitize("address"))) int memcmpUnchecked(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return 1;
    return 0;
}

// Plain loops: the probe reads blocks and regions that the sanitizer's own
// checks of memmem would refuse.
__attribute__((no_sanitize("address"))) bool holds(const char *data, size_t size, const Needle &n)
{
    if (!n.size || size < n.size)
        return false;
    for (size_t i = 0; i + n.size <= size; ++i)
        if (data[i] == n.data[0] && memcmpUnchecked(data + i, n.data, n.size) == 0)
            return true;
    return false;
}

[[maybe_unused]] void scanBlock(const void *ptr, size_t usable)
{
    for (int i = 0; i < kNeedles; ++i)
        if (holds(static_cast<const char *>(ptr), usable, g_needles[i]))
            g_hits[i].fetch_add(1);
}

// The readable, writable private memory of the process (heap, anonymous
// mappings, stacks, data) holding a needle, by needle. Another thread may
// unmap a region between the read of the maps and its scan, so the memory is
// read through /proc/self/mem, which answers an error there instead of a
// fault, into a buffer of its own mapping that the scan leaves out.
std::array<int, kNeedles> liveHits()
{
    std::array<int, kNeedles> hits{};
    size_t longest = 1;
    for (const Needle &n : g_needles)
        longest = std::max(longest, n.size);
    constexpr size_t kChunk = 1u << 20;
    const size_t bufferSize = kChunk + longest;
    void *mapped = ::mmap(nullptr, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mapped == MAP_FAILED || mem < 0) {
        ADD_FAILURE() << "the process's memory cannot be read";
        if (mem >= 0)
            ::close(mem);
        if (mapped != MAP_FAILED)
            ::munmap(mapped, bufferSize);
        return hits;
    }
    char *buffer = static_cast<char *>(mapped);
    const auto bufferFrom = reinterpret_cast<unsigned long>(buffer);
    const unsigned long bufferTo = bufferFrom + bufferSize;

    std::vector<std::pair<unsigned long, unsigned long>> regions;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long from = 0, to = 0;
            char perms[5] = {};
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3)
                continue;
            // Sanitizer shadow and reserved ranges are vast and hold no data of ours.
            if (perms[0] != 'r' || perms[1] != 'w' || to - from > (1ul << 30))
                continue;
            if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
                continue;
            // The buffer holds copies of whatever it read: it is no region of ours.
            if (from < bufferTo && to > bufferFrom) {
                if (from < bufferFrom)
                    regions.emplace_back(from, bufferFrom);
                if (to > bufferTo)
                    regions.emplace_back(bufferTo, to);
                continue;
            }
            regions.emplace_back(from, to);
        }
    }
    for (const auto &[from, to] : regions) {
        // Chunks overlap by a needle's length, so none is missed at a seam;
        // a hit that starts in the overlap is counted by the next chunk.
        for (unsigned long at = from; at < to; at += kChunk) {
            const unsigned long chunkTo = std::min(to, at + kChunk + longest - 1);
            const ssize_t got = ::pread(mem, buffer, chunkTo - at, off_t(at));
            if (got <= 0)
                continue;
            const size_t starts = std::min(size_t(got), kChunk);
            for (int i = 0; i < kNeedles; ++i) {
                const Needle &n = g_needles[i];
                if (!n.size)
                    continue;
                for (size_t k = 0; k < starts && k + n.size <= size_t(got); ++k)
                    if (buffer[k] == n.data[0] && std::memcmp(buffer + k, n.data, n.size) == 0)
                        ++hits[size_t(i)];
            }
        }
    }
    ::close(mem);
    ::munmap(mapped, bufferSize);
    return hits;
}

} // namespace

#ifdef BW_ALLOCATOR_IS_SANITIZED
namespace {
void onSanitizedFree(const volatile void *ptr)
{
    if (ptr && g_scanning.load(std::memory_order_acquire))
        scanBlock(const_cast<const void *>(ptr), __sanitizer_get_allocated_size(const_cast<const void *>(ptr)));
}
const int g_hooked = __sanitizer_install_malloc_and_free_hooks(nullptr, onSanitizedFree);
} // namespace
#else
extern "C" void free(void *ptr)
{
    if (ptr && g_scanning.load(std::memory_order_acquire))
        scanBlock(ptr, malloc_usable_size(ptr));
    __libc_free(ptr);
}

extern "C" void *realloc(void *ptr, size_t size)
{
    // A block that moves leaves its old bytes behind, as a free would.
    if (ptr && size && g_scanning.load(std::memory_order_acquire) && malloc_usable_size(ptr) < size)
        scanBlock(ptr, malloc_usable_size(ptr));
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
    g_needles[2] = {};
    for (auto &hits : g_hits)
        hits = 0;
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

// The account's subscription as the service hands it over: every line's
// password and id carry a marker the probe looks for, in UTF-8 and UTF-16.
constexpr char kPasswordMarker[] = "pw-7Qv2x9-secret";
constexpr char kUuidMarker[] = "-4e7f-8a9b-marker";
constexpr char16_t kPasswordMarkerUtf16[] = u"pw-7Qv2x9-secret";

// Composed in zeroing buffers, so the only copy left is the one handed over.
std::string subscriptionDocument()
{
    SecretString text = "proxies:\n";
    SecretString names;
    for (int i = 0; i < 24; ++i) {
        const std::string n = std::to_string(10 + i);
        const std::string name = (i % 2 ? "日本 " : "香港 ") + n;
        text.append("  - {name: ").append(name).append(", server: 192.0.2.").append(n);
        if (i % 2)
            text.append(", type: vmess, port: 443, alterId: 0, cipher: auto, uuid: a3c1e2f4-5b6d")
                .append(kUuidMarker)
                .append("0000")
                .append(n);
        else
            text.append(", type: ss, port: 8388, cipher: aes-128-gcm, password: ").append(kPasswordMarker).append(n);
        text.append("}\n");
        names.append(i ? ", " : "").append(name);
    }
    text.append("proxy-groups:\n  - {name: Proxy, type: select, proxies: [").append(names);
    text.append("]}\nrules:\n  - MATCH,Proxy\n");
    return std::string(text.data(), text.size());
}

// The client API and the controller as the fetch meets them; the document is
// handed over, not copied, so every copy the probe meets is the app's own.
class HandingNeighbours final : public SubscriptionNeighbours
{
public:
    QCoro::Task<SubscriptionEnvelope> getClashConfig() override
    {
        SubscriptionEnvelope envelope;
        envelope.code = 0;
        Json data = Json::object();
        data["config"] = std::move(document);
        envelope.data = std::move(data);
        co_return envelope;
    }
    QString startupStateName() const override { return QStringLiteral("Ready"); }
    bool isStartupReady() const override { return true; }
    CoreStatus coreStatus() const override { return CoreStatus::connected; }
    bool isControllerAttached() const override { return true; }
    QCoro::Task<ConfigApplyReceipt> applyProfile(FetchApplyRequest) override
    {
        co_return ConfigApplyReceipt{ConfigApplyOutcome::appliedHandoff, std::nullopt, 0, 1, std::nullopt};
    }

    std::string document;
};

class FreedSubscriptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("XDG_RUNTIME_DIR");
        resetStoredProfileReadsForTesting();
        HandoffStoreTestAccess::reset(handoffStore());
        resetStorageKeyForTesting();
        ASSERT_TRUE(core.connect(root.path()));
        // The core's judgement of the pack it is handed; it opens nothing here.
        core.peer.setHandler(ActionMethod::validateConfig,
                             [this](const test::CoreTestPeer::Request &, test::CoreTestPeer &) -> std::optional<Json> {
                                 ++validations;
                                 return Json("");
                             });
        subscription = std::make_unique<SubscriptionService>(container, store);
    }

    void TearDown() override
    {
        g_scanning.store(false);
        subscription.reset();
        core.close();
        HandoffStoreTestAccess::reset(handoffStore());
        resetStoredProfileReadsForTesting();
        resetStorageKeyForTesting();
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    HandingNeighbours neighbours;
    ScopedOverride<SubscriptionNeighbours *> useNeighbours{installedSubscriptionNeighbours(), &neighbours};
    test::PeerCore core;
    int validations = 0;
    ProviderContainer container;
    test::MemoryProfileStore store;
    std::unique_ptr<SubscriptionService> subscription;
};

TEST_F(FreedSubscriptionTest, NoCopyOfTheDocumentOutlivesAnApplyAndASignOut)
{
    g_needles[0] = {kPasswordMarker, sizeof(kPasswordMarker) - 1};
    g_needles[1] = {kUuidMarker, sizeof(kUuidMarker) - 1};
    g_needles[2] = {reinterpret_cast<const char *>(kPasswordMarkerUtf16), sizeof(kPasswordMarkerUtf16) - 2};
    for (auto &hits : g_hits)
        hits = 0;
    neighbours.document = subscriptionDocument();
    g_scanning.store(true, std::memory_order_release);

    // The fetch: transform, commit, the core's check of the sealed pack.
    const SubscriptionFetchResult fetched = test::runTask(subscription->fetchSubscriptionCoalesced(), 20000);
    ASSERT_FALSE(fetched.message) << fetched.message->toStdString();
    EXPECT_EQ(fetched.observation, ApplyObservation::applied);
    EXPECT_EQ(validations, 1);
    const std::optional<qint64> id = subscription->profileId();
    ASSERT_TRUE(id);

    // The apply's read for the core, through the sealed hand-off.
    {
        std::optional<CoreReadSource> source = test::runTask(prepareForCoreRead(
            *id, kAuth, [] { return true; }, true, qint64(core.ipc->link().connectionToken()->serial)));
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->plaintext(), nullptr) << "the apply took the sealed path";
        test::runTask(cleanupTransientFiles(*id));
    }

    // The sign-out.
    handoffStore().markHandoffMutationAuth(QStringLiteral("teardown:logout"));
    test::runTask(subscription->clear());
    ASSERT_TRUE(test::waitUntil([] { return backgroundJobsInFlight() == 0; }));
    g_scanning.store(false, std::memory_order_release);

    const char *what[kNeedles] = {"a password", "an id", "a password in UTF-16"};
    const std::array<int, kNeedles> live = liveHits();
    for (int i = 0; i < kNeedles; ++i) {
        EXPECT_EQ(g_hits[i].load(), 0) << "freed blocks that still held " << what[i];
        EXPECT_EQ(live[size_t(i)], 0) << "live copies of " << what[i] << " after the sign-out";
    }
}


// The loader's lazy resolver saves the vector registers on the stack of the
// thread making a first call; after a copy of the document they hold its
// bytes. Whether a first call falls right after such a copy depends on what
// ran before, so the scans above meet that copy only in some orders: the
// code that handles the document must be bound when it loads.
TEST(FreedStackResidue, TheAppLibrariesAndTheProgramBindEveryCallWhenLoaded)
{
    struct Found
    {
        std::vector<std::string> lazy;
        bool sawLibrary = false;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &found = *static_cast<Found *>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const bool program = name.empty();
            // The program links the app's code as shared libraries of its own.
            const bool library = name.find("/libapp_") != std::string::npos || name.find("/libApp.") != std::string::npos;
            if (!program && !library)
                return 0;
            found.sawLibrary = found.sawLibrary || library;
            bool now = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                    continue;
                const auto *entry = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                for (; entry->d_tag != DT_NULL; ++entry) {
                    if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW))
                        now = true;
                    if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW))
                        now = true;
                }
            }
            if (!now)
                found.lazy.push_back(program ? "the test program" : name);
            return 0;
        },
        &found);
    EXPECT_TRUE(found.sawLibrary) << "the app's code is loaded as a shared library";
    for (const std::string &lazy : found.lazy)
        ADD_FAILURE() << lazy << " binds its calls lazily";
}


// A reply read in fragments, as a socket hands it over, grows its buffer many
// times; none of the buffers it outgrew may keep what it held.
TEST(FreedReplyBuffer, AReplyReadInFragmentsLeavesNoneInFreedMemory)
{
    static const char kLine[] = "  - {name: JP, type: trojan, password: LineSecretQ4x9}\n";
    const QByteArray needle("LineSecretQ4x9");
    // Reserved whole: buffers the source outgrew would go back to the heap
    // unscanned and unwiped, and a block the reply takes over from them would
    // carry their lines in the room past its end, where the app never wrote.
    QByteArray source;
    source.reserve(400 * qsizetype(sizeof kLine - 1));
    for (int i = 0; i < 400; ++i)
        source += kLine;
    g_needles[0] = {needle.constData(), size_t(needle.size())};
    g_needles[1] = {};
    g_needles[2] = {};
    for (auto &hits : g_hits)
        hits = 0;
    g_scanning.store(true, std::memory_order_release);
    {
        QByteArray received;
        // Fragments of a few hundred bytes, each one read as it comes.
        for (qsizetype at = 0; at < source.size(); at += 700) {
            QByteArray chunk = QByteArray::fromRawData(source.constData() + at, std::min<qsizetype>(700, source.size() - at));
            QBuffer step(&chunk);
            ASSERT_TRUE(step.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
            appendReadWiping(step, received);
        }
        EXPECT_EQ(received, source);
        releaseSecret(received);
    }
    g_scanning.store(false, std::memory_order_release);
    EXPECT_EQ(g_hits[0].load(), 0) << "a freed buffer of the reply still held a line's password";
}

#ifdef BW_HAVE_LIBSECRET
// A desktop keyring of the test's own: a private session bus with the secret
// service stand-in on it, so the real libsecret store and its D-Bus traffic run.
class FreedKeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed start still restores what the tests after it see.
        hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "no dbus-daemon on this machine: the keyring run needs a session bus";
        ASSERT_FALSE(test::secretsProgram().isEmpty());
        ASSERT_TRUE(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("bus"));
        const QByteArray address = "unix:path=" + QFile::encodeName(socket);
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>" + address +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        bus.setProgram(daemon);
        bus.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted(10000));
        // It prints its address once it listens.
        QElapsedTimer timer;
        timer.start();
        while (!bus.canReadLine() && bus.state() == QProcess::Running && timer.elapsed() < 10000)
            bus.waitForReadyRead(100);
        ASSERT_TRUE(QFileInfo::exists(socket)) << "the session bus did not start";

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        secrets.setProcessEnvironment(environment);
        secrets.setProgram(test::secretsProgram());
        secrets.start();
        ASSERT_TRUE(secrets.waitForStarted(10000)) << secrets.errorString().toStdString();
        timer.restart();
        while (!secrets.canReadLine() && secrets.state() == QProcess::Running && timer.elapsed() < 10000)
            secrets.waitForReadyRead(100);
        ASSERT_EQ(secrets.readLine().trimmed(), "ready") << secrets.readAllStandardError().toStdString();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qunsetenv("XDG_RUNTIME_DIR");
        resetStorageKeyForTesting();
    }

    void TearDown() override
    {
        g_scanning.store(false);
        // GLib ends the process when its shared session connection closes.
        if (bus.state() != QProcess::NotRunning) {
            if (GDBusConnection *shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_set_exit_on_close(shared, FALSE);
                g_object_unref(shared);
            }
        }
        for (QProcess *process : {&secrets, &bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(2000);
        }
        if (hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        resetStorageKeyForTesting();
    }

    QTemporaryDir dir;
    QProcess bus;
    QProcess secrets;
    bool hadAddress = false;
    QByteArray oldAddress;
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    LibsecretCredentialStore keyring;
    ScopedOverride<CredentialStore *> useKeyring{installedCredentialStore(), &keyring};
    SessionTokenStore tokens;
    ScopedOverride<SessionTokenStore *> useTokens{installedSessionTokenStore(), &tokens};
    SessionTokenRestoreState restoreState;
    ScopedOverride<SessionTokenRestoreState *> useRestoreState{installedSessionTokenRestoreState(), &restoreState};
};

constexpr char kAccessTokenMarker[] = "at-K3v9qZ-access-7d1e";
constexpr char kRefreshTokenMarker[] = "rt-P8w2mX-refresh-4c6b";

TEST_F(FreedKeyringTest, NoCopyOfEitherTokenOutlivesASignInAndASignOut)
{
    ASSERT_TRUE(keyring.isAvailable()) << "the stand-in keyring answers on the test's bus";
    g_needles[0] = {kAccessTokenMarker, sizeof(kAccessTokenMarker) - 1};
    g_needles[1] = {kRefreshTokenMarker, sizeof(kRefreshTokenMarker) - 1};
    g_needles[2] = {};
    for (auto &hits : g_hits)
        hits = 0;
    g_scanning.store(true, std::memory_order_release);

    // The sign-in keeps both tokens, the session reads the access token back,
    // and the sign-out clears them.
    test::runTask(SecureStorage::saveTokens(QString::fromLatin1(kAccessTokenMarker),
                                            QString::fromLatin1(kRefreshTokenMarker)),
                  20000);
    {
        std::optional<QString> read = test::runTask(getAccessToken(), 20000);
        ASSERT_TRUE(read.has_value()) << "the keyring kept the access token";
        EXPECT_EQ(*read, QLatin1String(kAccessTokenMarker));
        releaseSecret(*read);
    }
    EXPECT_TRUE(test::runTask(SecureStorage::clearTokens(), 20000)) << "the sign-out verified the tokens gone";
    EXPECT_FALSE(keyring.read(QString::fromLatin1(kSessionTokenService), QString::fromLatin1(kAccessTokenKey)));
    g_scanning.store(false, std::memory_order_release);

    const char *what[2] = {"the access token", "the refresh token"};
    const std::array<int, kNeedles> live = liveHits();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g_hits[i].load(), 0) << "freed blocks that still held " << what[i];
        EXPECT_EQ(live[size_t(i)], 0) << "live copies of " << what[i] << " after the sign-out";
    }
}
#endif

} // namespace
} // namespace bw
