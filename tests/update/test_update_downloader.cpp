// The download engine's state over real files and the preferences double:
// its phase and progress rules, the restore of a kept download at start-up,
// and the deletions that never take a file someone still claims.

#include "models/records/app_log.h"
#include "models/state/install_lease.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "update/update_digest.h"
#include "update/update_downloader.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using State = UpdateDownloadState;

const QString kMeta = QString::fromLatin1(kPendingDownloadMetaKey);
const QString kFailure = QString::fromLatin1(kPendingDownloadFailureKey);
const QString kOffset = QString::fromLatin1(kPendingDownloadPausedOffsetKey);

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class DownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useClock.emplace(installedClock(), &fake);
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        if (lease)
            installLeaseRegistry().releaseInstallLease(lease);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = root.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    PendingDownloadMeta readySnapshot(const QString &path, const QByteArray &bytes, qint64 code = 150)
    {
        PendingDownloadMeta m;
        m.versionCode = code;
        m.versionName = QStringLiteral("1.5.0");
        m.expectedSha256 = hexOf(bytes);
        m.filePath = path;
        m.fileSize = bytes.size();
        m.completedAtMs = fake.nowMs();
        return m;
    }

    // The snapshot and the two side keys, as a run of the last launch left them.
    void store(const QString &metaText)
    {
        ASSERT_TRUE(prefs.setString(kMeta, metaText));
        ASSERT_TRUE(prefs.setString(kFailure, QStringLiteral("{\"count\":1,\"next_retry_at_ms\":0,\"last_reason\":\"x\"}")));
        ASSERT_TRUE(prefs.setString(kOffset, QStringLiteral("12")));
    }
    bool anyKey() const { return prefs.contains(kMeta) || prefs.contains(kFailure) || prefs.contains(kOffset); }

    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    void pin(const QString &path)
    {
        lease = installLeaseRegistry().acquireInstallLease(path, QStringLiteral("macos-updater"), 150);
        ASSERT_TRUE(lease);
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::FakeClock fake;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<Clock *>> useClock;
    qint64 build = 140;
    int changes = 0;
    UpdateDownloader engine{[this] { ++changes; }, [this] { return build; }, installLeaseRegistry()};
    std::shared_ptr<InstallLease> lease;
    QStringList lines;
};

TEST_F(DownloaderTest, PhaseAndProgressRules)
{
    engine.forceDownloadPhase(State::paused, 0.4);
    changes = 0;
    engine.setDownloadPhase(State::idle);
    EXPECT_EQ(engine.phase(), State::paused);
    engine.setDownloadPhase(State::paused);
    EXPECT_EQ(changes, 0);
    engine.forceDownloadPhase(State::idle, 0);
    EXPECT_EQ(engine.phase(), State::idle);
    EXPECT_EQ(engine.progress(), 0);

    engine.setDownloadPhase(State::downloading);
    changes = 0;
    engine.setDownloadProgress(0.5);
    engine.setDownloadProgress(0.5009);
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(engine.progress(), 0.5);
    engine.setDownloadProgress(1.2);
    EXPECT_DOUBLE_EQ(engine.progress(), 1.0);
    engine.setDownloadPhase(State::failed);
    EXPECT_EQ(engine.progress(), 0);
    engine.setDownloadPhase(State::ready);
    EXPECT_EQ(engine.progress(), 1);

    const UpdateInfo info{.version = QStringLiteral("1.5.0"), .versionCode = 150};
    const qint64 epoch = engine.beginRun(info);
    EXPECT_TRUE(engine.isRunCurrent(epoch, info));
    EXPECT_FALSE(engine.isRunCurrent(epoch, UpdateInfo{.versionCode = 151}));
    engine.beginRun(info);
    EXPECT_FALSE(engine.isRunCurrent(epoch, info));
}

TEST_F(DownloaderTest, TheServiceSignalsEveryChangeOfTheEnginesPhaseOrProgress)
{
    UpdateService service;
    int heard = 0;
    QObject::connect(&service, &UpdateService::changed, [&] { ++heard; });
    UpdateDownloader &owned = service.downloader();
    owned.setDownloadPhase(State::downloading);
    owned.setDownloadProgress(0.3);
    owned.setDownloadProgress(0.3004);
    owned.setDownloadPhase(State::downloading);
    EXPECT_EQ(heard, 2);
    owned.forceDownloadPhase(State::paused);
    owned.setDownloadPhase(State::idle);
    EXPECT_EQ(heard, 3);
}

TEST_F(DownloaderTest, AReadySnapshotWithItsFileAndDigestComesBackReady)
{
    const QByteArray bytes(70000, 'u');
    const QString path = writeFile(QStringLiteral("Brindlewave-1.5.0.dmg"), bytes);
    PendingDownloadMeta snap = readySnapshot(path, bytes);
    snap.expectedSha256 = QStringLiteral("sha256:") + snap.expectedSha256.toUpper();
    store(pendingDownloadMetaText(snap));
    runTask(engine.hydrate());
    EXPECT_EQ(engine.phase(), State::ready);
    EXPECT_EQ(engine.readyFile, path);
    EXPECT_EQ(engine.activeVersion, 150);
    EXPECT_EQ(engine.expectedSha256, snap.expectedSha256);
    EXPECT_TRUE(prefs.contains(kMeta));
    // The failure record goes at every start.
    EXPECT_FALSE(prefs.contains(kFailure));
    EXPECT_TRUE(logged(QStringLiteral("[UpdateService] hydrate: restored ready for DownloadSnapshot(v1.5.0+150, 70000 bytes, sha=sha256:")));
}

TEST_F(DownloaderTest, ASnapshotThatCannotBeTrustedIsWipedWithItsFile)
{
    const QByteArray bytes(4096, 'w');
    struct Row
    {
        const char *name;
        std::function<QString(PendingDownloadMeta &, const QString &path)> meta; // the stored text
        qint64 runningBuild;
        const char *line;
    };
    const auto text = [](const PendingDownloadMeta &m) { return pendingDownloadMetaText(m); };
    const auto patched = [](const PendingDownloadMeta &m, const char *key, const Json &value) {
        Json j = pendingDownloadMetaToJson(m);
        if (value.is_discarded())
            j.erase(key);
        else
            j[key] = value;
        return fromStd(j.dump());
    };
    const Row rows[] = {
        {"wrong size", [&](PendingDownloadMeta &m, const QString &) { m.fileSize += 1; return text(m); }, 140,
         "hydrate ready: size mismatch (disk=4096, snap=4097), wiping"},
        {"wrong digest", [&](PendingDownloadMeta &m, const QString &) { m.expectedSha256 = hexOf("other"); return text(m); },
         140, "hydrate ready: SHA256 mismatch for DownloadSnapshot(v1.5.0+150"},
        {"digest with a space", [&](PendingDownloadMeta &m, const QString &) { m.expectedSha256 += u' '; return text(m); },
         140, "SHA256 mismatch"},
        {"missing file", [&](PendingDownloadMeta &m, const QString &) { m.filePath += QStringLiteral(".gone"); return text(m); },
         140, "hydrate: file missing"},
        {"build already running", [&](PendingDownloadMeta &m, const QString &) { m.versionCode = 120; return text(m); },
         120, "hydrate ready: snapshot v120 <= current build, user already upgraded out-of-band, wiping"},
        {"paused build already running",
         [&](PendingDownloadMeta &m, const QString &) { m.versionCode = 120; m.fileSize = 9000; m.pausedOffset = 4096; return text(m); },
         121, "hydrate paused: snapshot v120 <= current build, user already upgraded, wiping orphan partial"},
        {"paused partial of another length",
         [&](PendingDownloadMeta &m, const QString &) { m.fileSize = 9000; m.pausedOffset = 4000; return text(m); }, 140,
         "hydrate paused: partial size 4096 != snapshot.pausedOffset 4000, wiping"},
        {"offset not below size reads as ready",
         [&](PendingDownloadMeta &m, const QString &) { return patched(m, "paused_offset", 4096); }, 140, nullptr},
        {"schema 3", [&](PendingDownloadMeta &m, const QString &) { return patched(m, "schema_version", 3); }, 140,
         "hydrate: snapshot JSON invalid/schema-mismatch, wiping prefs"},
        {"file size 0", [&](PendingDownloadMeta &m, const QString &) { return patched(m, "file_size", 0); }, 140,
         "snapshot JSON invalid"},
        {"no digest", [&](PendingDownloadMeta &m, const QString &) { return patched(m, "expected_sha256", Json(Json::value_t::discarded)); },
         140, "snapshot JSON invalid"},
        {"not JSON", [&](PendingDownloadMeta &, const QString &) { return QStringLiteral("{\"schema_version\":2,"); }, 140,
         "snapshot JSON invalid"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UpdateDownloader fresh{[] {}, [&] { return row.runningBuild; }, installLeaseRegistry()};
        lines.clear();
        const QString path = writeFile(QStringLiteral("Brindlewave-1.5.0.dmg"), bytes);
        PendingDownloadMeta snap = readySnapshot(path, bytes);
        store(row.meta(snap, path));
        runTask(fresh.hydrate());
        if (row.line) {
            EXPECT_TRUE(logged(QString::fromUtf8(row.line))) << lines.join(u'\n').toStdString();
            EXPECT_FALSE(anyKey());
            EXPECT_EQ(fresh.phase(), State::idle);
            EXPECT_FALSE(fresh.readyFile);
        } else {
            EXPECT_EQ(fresh.phase(), State::ready);
            EXPECT_TRUE(prefs.contains(kMeta));
        }
        // A snapshot that does not decode, or names another file, says
        // nothing about this one; every other wipe deletes it.
        const bool notItsFile = logged(QStringLiteral("snapshot JSON invalid")) || logged(QStringLiteral("file missing"));
        EXPECT_EQ(QFile::exists(path), !row.line || notItsFile);
    }

    // One build below: the same snapshot comes back.
    UpdateDownloader older{[] {}, [] { return qint64(119); }, installLeaseRegistry()};
    const QString path = writeFile(QStringLiteral("Brindlewave-1.2.0.dmg"), bytes);
    store(pendingDownloadMetaText(readySnapshot(path, bytes, 120)));
    runTask(older.hydrate());
    EXPECT_EQ(older.phase(), State::ready);
}

TEST_F(DownloaderTest, APausedSnapshotComesBackPausedWithItsProgressAndMirror)
{
    const QByteArray part(300, 'p');
    const QString path = writeFile(QStringLiteral("Brindlewave-1.5.0.dmg"), part);
    PendingDownloadMeta snap = readySnapshot(path, QByteArray(1200, 'p'));
    snap.pausedOffset = 300;
    snap.expectedContentLength = 1200;
    snap.etag = QStringLiteral("\"e1\"");
    snap.lastMirrorUrl = QStringLiteral("https://m2.brindlewave.test/Brindlewave-1.5.0.dmg");
    snap.lastMirrorSniBypass = true;
    store(pendingDownloadMetaText(snap));
    changes = 0;
    runTask(engine.hydrate());
    EXPECT_EQ(engine.phase(), State::paused);
    EXPECT_DOUBLE_EQ(engine.progress(), 0.25);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(engine.activeVersion, 150);
    EXPECT_EQ(engine.run.currentFile, path);
    EXPECT_EQ(engine.run.currentMirrorUrl, snap.lastMirrorUrl);
    EXPECT_TRUE(engine.run.currentMirrorSniBypass);
    EXPECT_EQ(engine.run.contentLength, 1200);
    EXPECT_EQ(engine.run.etag, snap.etag);
    EXPECT_FALSE(engine.readyFile);
    EXPECT_TRUE(prefs.contains(kMeta));
}

TEST_F(DownloaderTest, ARunStartedDuringTheReadLeavesFileAndPreferencesToIt)
{
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "ready");
        UpdateDownloader fresh{[] {}, [] { return qint64(140); }, installLeaseRegistry()};
        lines.clear();
        const QByteArray bytes(2000, 'r');
        const QString path = writeFile(QStringLiteral("Brindlewave-1.5.0.dmg"), bytes);
        PendingDownloadMeta snap = readySnapshot(path, bytes);
        // A wrong size, so that a restore that went on would wipe.
        snap.fileSize = paused ? 5000 : 1999;
        if (paused)
            snap.pausedOffset = 1000;
        store(pendingDownloadMetaText(snap));
        fresh.interleave.hydrateRead = [&](const QString &) {
            fresh.beginRun(UpdateInfo{.version = QStringLiteral("1.6.0"), .versionCode = 160});
        };
        runTask(fresh.hydrate());
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(prefs.contains(kMeta));
        EXPECT_EQ(fresh.phase(), State::downloading);
        EXPECT_EQ(fresh.activeVersion, 160);
        EXPECT_TRUE(logged(QStringLiteral("[UpdateService] hydrate %1 aborted: a download run took over mid-hydrate "
                                          "(epoch/state changed) — leaving file + prefs to it")
                               .arg(paused ? QStringLiteral("paused") : QStringLiteral("ready"))));
    }
}

TEST_F(DownloaderTest, APinnedFileSurvivesEveryDeletion)
{
    const QString path = writeFile(QStringLiteral("a.dmg"), "x");
    pin(path);
    engine.deleteArtifact(path, QStringLiteral("stale ready 被更新版本取代"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(logged(QStringLiteral("[UpdateService] stale ready 被更新版本取代: %1 被在途安装(macos-updater)钉住").arg(path)));
    engine.run.currentFile = path;
    engine.cancelDownload(false);
    fake.advance(300);
    EXPECT_TRUE(QFile::exists(path));
    installLeaseRegistry().releaseInstallLease(lease);
    lease.reset();

    // The pin taken between the existence test and the delete.
    engine.interleave.afterExists = [&](const QString &p) { pin(p); };
    engine.deleteArtifact(path, QStringLiteral("dropStale server 推新/撤回"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(logged(QStringLiteral("(exists 后复查命中,TOCTOU 收口)")));
    installLeaseRegistry().releaseInstallLease(lease);
    lease.reset();
    engine.run.currentFile = path;
    engine.cancelDownload(false);
    fake.advance(300);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(logged(QStringLiteral("cancel partial deferred-delete skipped (post-exists 重核):%1 被安装租约 pin").arg(path)));

    // Nobody claims it: gone, 300 ms after the cancel and not before.
    installLeaseRegistry().releaseInstallLease(lease);
    lease.reset();
    engine.interleave.afterExists = {};
    engine.run.currentFile = path;
    engine.cancelDownload(false);
    fake.advance(299);
    EXPECT_TRUE(QFile::exists(path));
    fake.advance(1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DownloaderTest, ARunThatClaimsThePathRightAfterACancelKeepsTheFile)
{
    const QString path = writeFile(QStringLiteral("Brindlewave.dmg"), "partial");
    engine.beginRun(UpdateInfo{.versionCode = 150});
    engine.run.currentFile = path;
    store(QStringLiteral("{}"));
    engine.cancelDownload();
    EXPECT_EQ(engine.phase(), State::idle);
    EXPECT_TRUE(engine.runToken->isCancelled());
    EXPECT_EQ(engine.runCancelReason, u"User cancelled");
    EXPECT_FALSE(anyKey());
    engine.beginRun(UpdateInfo{.versionCode = 160});
    engine.run.currentFile = path;
    fake.advance(300);
    EXPECT_TRUE(QFile::exists(path));

    // Published as ready by the newer run instead: kept too.
    engine.cancelDownload(false);
    engine.readyFile = path;
    fake.advance(300);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(logged(QStringLiteral("cancel partial deferred-delete skipped: %1 已被新一轮下载 publish 为 ready").arg(path)));

    // The superseded run throwing its bytes away spares them as well.
    engine.discardRunArtifact(path, QStringLiteral("run superseded pre-verify"));
    EXPECT_TRUE(QFile::exists(path));
    engine.readyFile.reset();
    engine.discardRunArtifact(path, QStringLiteral("run superseded pre-verify"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DownloaderTest, InvalidatingAnotherVersionsSnapshotClearsNothing)
{
    store(QStringLiteral("{\"k\":1}"));
    engine.activeVersion = 8;
    engine.invalidateReadySnapshot(7);
    EXPECT_TRUE(prefs.contains(kMeta) && prefs.contains(kFailure) && prefs.contains(kOffset));
    EXPECT_TRUE(logged(QStringLiteral("[UpdateService] invalidateReadySnapshot skipped: asked for v7 but active is v8 — not ours to drop")));

    engine.forceDownloadPhase(State::ready);
    engine.readyFile = QStringLiteral("/tmp/r.dmg");
    engine.invalidateReadySnapshot(8);
    EXPECT_FALSE(anyKey());
    EXPECT_EQ(engine.phase(), State::ready);
    EXPECT_TRUE(engine.readyFile);
}

TEST_F(DownloaderTest, AFailedWriteOnlyLosesTheRestartPath)
{
    prefs.refuseWrites(true);
    const QByteArray bytes = "abc";
    savePendingDownloadMeta(readySnapshot(root.file(QStringLiteral("f")), bytes));
    clearAllPendingDownloadState();
    EXPECT_TRUE(logged(QStringLiteral("[secure-storage] savePendingDownloadMetaRaw persist failed: prefs flush returned false")));
    EXPECT_TRUE(logged(QStringLiteral("[secure-storage] clearAllPendingDownloadState persist failed: ")));
    savePendingUpdateHint(QStringLiteral("urgent"), 150);
    EXPECT_FALSE(loadPendingUpdateHint());
}

TEST_F(DownloaderTest, TheDigestIsComputedOffTheUiThread)
{
    QThread *seen = nullptr;
    setDigestThreadObserver([&](QThread *t) { seen = t; });
    const QByteArray bytes(3 << 20, 'd');
    const QString path = writeFile(QStringLiteral("big.dmg"), bytes);
    EXPECT_TRUE(runTask(verifySha256(path, hexOf(bytes))));
    setDigestThreadObserver({});
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, QCoreApplication::instance()->thread());
    EXPECT_FALSE(runTask(verifySha256(root.file(QStringLiteral("nothing")), hexOf(bytes))));
    EXPECT_TRUE(logged(QStringLiteral("[UpdateService] SHA256 verification error: ")));
    EXPECT_EQ(sha256Tagged("abc"), u"sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(UpdateRecords, SnapshotAndHintReadStrictly)
{
    PendingDownloadMeta m;
    m.versionCode = 150;
    m.versionName = QStringLiteral("1.5.0");
    m.expectedSha256 = QStringLiteral("ab");
    m.filePath = QStringLiteral("/tmp/a.dmg");
    m.fileSize = 10;
    m.completedAtMs = 1767225600000;
    m.pausedOffset = 4;
    m.expectedContentLength = 10;
    m.lastModified = QStringLiteral("Thu");
    m.lastMirrorSniBypass = true;
    const QString text = pendingDownloadMetaText(m);
    EXPECT_EQ(text, QStringLiteral("{\"schema_version\":2,\"version_code\":150,\"version_name\":\"1.5.0\",\"expected_sha256\":\"ab\","
                                   "\"file_path\":\"/tmp/a.dmg\",\"file_size\":10,\"completed_at_ms\":1767225600000,"
                                   "\"paused_offset\":4,\"expected_content_length\":10,\"last_modified\":\"Thu\","
                                   "\"last_mirror_sni_bypass\":true}"));
    EXPECT_EQ(decodePendingDownloadMeta(text), m);

    struct Row
    {
        const char *name;
        const char *key;
        Json value;
        bool decodes;
    };
    const Row rows[] = {
        {"schema 1", "schema_version", 1, true},
        {"code as text", "version_code", "150", false},
        {"code 0", "version_code", 0, false},
        {"real size", "file_size", 10.0, false},
        {"empty path", "file_path", "", false},
        {"name not text", "version_name", 1, false},
        {"offset as text", "paused_offset", "4", false},
        {"etag not text", "etag", 5, true},
        {"bypass as text", "last_mirror_sni_bypass", "true", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json j = pendingDownloadMetaToJson(m);
        j[row.key] = row.value;
        const auto decoded = decodePendingDownloadMeta(fromStd(j.dump()));
        EXPECT_EQ(decoded.has_value(), row.decodes);
        if (decoded && std::string(row.key) == "last_mirror_sni_bypass")
            EXPECT_FALSE(decoded->lastMirrorSniBypass);
    }
    Json bounds = pendingDownloadMetaToJson(m);
    bounds["paused_offset"] = 10;
    bounds["expected_content_length"] = 0;
    const auto readAsReady = decodePendingDownloadMeta(fromStd(bounds.dump()));
    ASSERT_TRUE(readAsReady);
    EXPECT_FALSE(readAsReady->pausedOffset);
    EXPECT_FALSE(readAsReady->expectedContentLength);

    EXPECT_EQ(decodePendingUpdateHint(QStringLiteral("{\"version_code\":150,\"urgency\":\"urgent\",\"received_at\":\"x\"}")),
              (PendingUpdateHint{150, QStringLiteral("urgent"), 0}));
    for (const char *bad : {"{\"version_code\":150,\"urgency\":\"Urgent\"}", "{\"version_code\":\"150\",\"urgency\":\"normal\"}",
                            "{\"version_code\":0,\"urgency\":\"normal\"}", "[150]", "{"})
        EXPECT_FALSE(decodePendingUpdateHint(QString::fromLatin1(bad))) << bad;
}

} // namespace
