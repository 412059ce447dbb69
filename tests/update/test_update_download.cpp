// The download runs against the stand-in service acting as the mirror, on a
// fake clock: a package is kept only when its digest matches, each mirror
// fault moves the run on as it should, pause and resume splice only what the
// mirror proves unchanged, and the background start keeps its back-off.

#include "api/api_deployment.h"
#include "api/dl_endpoint_resolver.h"
#include "models/records/app_log.h"
#include "models/state/install_lease.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "release_image.h"
#include "service.h"
#include "service_client.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/service_request_log.h"
#include "support/temp_app_root.h"
#include "update/update_digest.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::ServiceClient;

const QString kFile = QStringLiteral("/downloads/Brindlewave-%1.dmg");
const char *const kBypassAddress = "192.0.2.77";

// The base for the pause and background tests as well. The overrides are optionals filled in
// SetUp, and the service is released explicitly in TearDown while they are still in force.
class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldTmp = qgetenv("TMPDIR");
        // Set before the service is created, so files placed under the temporary directory go into
        // one that is removed with the fixture.
        qputenv("TMPDIR", tmp.path().toUtf8());
        usePrefs.emplace(installedPreferences(), &prefs);
        useClock.emplace(installedClock(), &fake);
        ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        standIn = std::make_unique<Service>(options);
        QString error;
        ASSERT_TRUE(standIn->start(&error)) << error.toStdString();
        // All names lead to the same port, which is why the tests tell mirrors apart by the host
        // in the request log and not by the connection.
        const QString to = QStringLiteral("=127.0.0.1:") + QString::number(standIn->port());
        QStringList map;
        for (const char *h : {"dl1.brindlewave.test", "dl2.brindlewave.test", "dl3.brindlewave.test", "198.51.100.44",
                              "203.0.113.45", "brindlewave.test", kBypassAddress})
            map << QString::fromLatin1(h) + to;
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey), map.join(u',')));
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiCaBundlePreferenceKey), standIn->caPath()));
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        restart();
    }

    // The engine is stopped before the server it may still be talking to, and the environment is
    // restored after both are gone.
    void TearDown() override
    {
        setAppLogListSink({});
        service.reset();
        standIn.reset();
        qputenv("TMPDIR", oldTmp);
    }

    // A new process as far as the engine is concerned; the preferences stay.
    void restart()
    {
        // The old service goes before the resolver is replaced, because its seams call into that
        // resolver through this fixture.
        service.reset();
        resolver = std::make_unique<DlEndpointResolver>();
        service = std::make_unique<UpdateService>();
        service->setRunningPackageSource([] { return PackageInfo{QStringLiteral("1.4.0"), QStringLiteral("140"), {}}; });
        UpdateDownloadSeams seams;
        seams.resolveHosts = [this] { return resolver->resolve(); };
        seams.rememberStickyHost = [this](const QString &h) { resolver->rememberStickyHost(h); };
        // This seam and the two below read the fixture's fields on each call, so a test can change
        // them without another restart.
        seams.stallSettings = [this] { return stall; };
        seams.connectionKinds = [this] { return kinds; };
        seams.backoffJitterMs = [this] { return jitter; };
        service->setDownloadSeams(seams);
    }

    UpdateDownloadEngine &engine() { return service->downloadEngine(); }
    UpdateDownloader &state() { return service->downloader(); }

    UpdateInfo offer(const QString &version, qint64 code, const char *host = "dl1.brindlewave.test")
    {
        const Json release = {{"version", toStd(version)}, {"version_code", code}};
        control(QStringLiteral("POST"), QStringLiteral("/release"), release);
        // Remembered because the expected image is made from the whole release, not from the
        // version alone.
        releases[version] = release;
        UpdateInfo info;
        info.version = version;
        info.versionCode = code;
        info.downloadUrl = QStringLiteral("https://") + QString::fromLatin1(host) + kFile.arg(version);
        info.sha256 = fromStd(service::withImageFacts(release)["sha256"].get<std::string>());
        return info;
    }

    // The image holds the release's build too, so it is made from the release offered.
    QByteArray image(const QString &version) const
    {
        const auto offered = releases.find(version);
        return service::releaseImage(offered != releases.end() ? offered->second : Json{{"version", toStd(version)}});
    }
    std::map<QString, Json> releases;

    // Talks to the control port, separate from the one the downloads use, so these calls are
    // outside what the faults are meant to disturb. A null body is sent as no body at all.
    void control(const QString &method, const QString &path, const Json &body = nullptr)
    {
        const auto reply = ServiceClient::plain(standIn->controlPort(), method, path,
                                                body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // The rule is taken by value because a default path is added to it. That default matches HEAD
    // as well as GET unless the rule names a method.
    void fault(Json rule)
    {
        if (!rule.contains("path"))
            rule["path"] = "/downloads/*";
        control(QStringLiteral("POST"), QStringLiteral("/faults"), rule);
    }

    // Runs the loop; when nothing real is left to do, moves the fake clock on
    // in small steps, so throttled replies, Retry-After and watchdog windows
    // pass in fake time while sockets and the hashing worker run for real.
    void step()
    {
        QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
        QCoreApplication::sendPostedEvents();
        // Deferred deletions are not handled by processEvents() when no event loop is running, so
        // finished network objects would pile up without this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Real work was done, so fake time stands still. Advancing here could let a watchdog
        // expire while bytes are waiting to be read.
        if (dispatcher->processEvents(QEventLoop::AllEvents))
            return;
        // A short real pause gives the sockets and the worker thread a chance to deliver before
        // the loop is judged idle.
        QThread::usleep(500);
        // A hashing job in flight also holds the clock, since it produces no event until it is
        // done.
        if (dispatcher->processEvents(QEventLoop::AllEvents) || backgroundJobsInFlight() > 0)
            return;
        // Small enough that waits end close to their due time: a Retry-After of 3 s takes thirty
        // idle steps.
        fake.advance(100);
    }

    template <typename T>
    T drive(QCoro::Task<T> task)
    {
        return test::detail::driveTask(std::move(task), 60000, [this](const bool &) { step(); });
    }

    // The limit is in real time, because the fake clock may run through minutes in a moment. The
    // condition is tested before stepping, so one that already holds moves no time.
    template <typename Pred>
    bool driveUntil(Pred pred, int realMs = 30000)
    {
        QDeadlineTimer deadline(realMs);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            step();
        }
        return true;
    }

    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    // The download GETs the stand-in saw, by host, with their Range header.
    QStringList gets(const QString &version)
    {
        QStringList out;
        for (const Json &line : test::serviceRequestLog(standIn->requestLogPath(), kFile.arg(version))) {
            if (line["method"] != "GET")
                continue;
            QString entry = fromStd(line["host"].get<std::string>());
            for (const Json &h : line["headers"])
                if (QString::fromStdString(h[0].get<std::string>()).compare(u"range", Qt::CaseInsensitive) == 0)
                    entry += u' ' + fromStd(h[1].get<std::string>());
            out << entry;
        }
        return out;
    }

    // Demands agreement of the returned path, the ready phase and the state's own ready file, and
    // then compares the whole content with the published image. A file left over from another
    // version would fail the last check.
    bool readyWith(const std::optional<QString> &file, const QString &version)
    {
        if (!file || state().phase() != UpdateDownloadState::ready || state().readyFile != file)
            return false;
        QFile f(*file);
        return f.open(QIODevice::ReadOnly) && f.readAll() == image(version);
    }

    // Decodes the stored text afresh on each call, so it shows what a restart would find and not
    // what the engine holds in memory.
    std::optional<PendingDownloadMeta> snapshot()
    {
        const std::optional<QString> raw = loadPendingDownloadMeta();
        return raw ? decodePendingDownloadMeta(*raw) : std::nullopt;
    }

    QTemporaryDir tmp;
    QByteArray oldTmp;
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::FakeClock fake;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<Clock *>> useClock;
    std::unique_ptr<Service> standIn;
    std::unique_ptr<DlEndpointResolver> resolver;
    std::unique_ptr<UpdateService> service;
    DownloadStallSettings stall;
    QStringList kinds{QStringLiteral("wifi")};
    qint64 jitter = 0;
    QStringList lines;
};

// The plain successful run, followed by a second request for the same offer that has to be
// answered from the file on disk.
TEST_F(DownloadTest, AMatchingDigestEndsReadyInThePrivateDirectory)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    std::vector<double> progress;
    const std::optional<QString> file = drive(engine().downloadUpdate(info, [&](double f) { progress.push_back(f); }));
    ASSERT_TRUE(readyWith(file, info.version)) << lines.join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo(*file).absolutePath(), *updateDownloadDir());
    EXPECT_EQ(QFileInfo(*file).fileName(), QStringLiteral("Brindlewave-1.5.0.dmg"));
    EXPECT_EQ(gets(info.version), QStringList{QStringLiteral("dl1.brindlewave.test")});
    ASSERT_FALSE(progress.empty());
    // The last report is exactly 1.0, so a progress bar ends full.
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    const std::optional<PendingDownloadMeta> snap = snapshot();
    ASSERT_TRUE(snap);
    EXPECT_FALSE(snap->isPaused());
    EXPECT_EQ(snap->fileSize, image(info.version).size());
    // The host that delivered becomes the remembered one, which later runs prefer.
    EXPECT_EQ(resolver->stickyHost(), QStringLiteral("dl1.brindlewave.test"));
    // The same offer again reuses the file without a request.
    EXPECT_EQ(drive(engine().downloadUpdate(info)), file);
    // Still the one GET from the first run.
    EXPECT_EQ(gets(info.version).size(), 1);
}

TEST_F(DownloadTest, AnOfferWithoutADigestDownloadsNothing)
{
    UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    // Everything else in the offer is valid, so the missing digest alone causes the refusal.
    info.sha256.clear();
    EXPECT_FALSE(drive(engine().downloadUpdate(info)));
    EXPECT_EQ(state().phase(), UpdateDownloadState::failed);
    // Refused before a request was sent, not after the bytes had been fetched.
    EXPECT_TRUE(gets(info.version).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Refusing download — main link requires SHA256 hard contract")));
}

// Each row breaks the first mirror in one way and lists the hosts that must be asked, in order.
// The run has to end with the right file in every row.
TEST_F(DownloadTest, MirrorResponsesMoveTheRunOnAsEachDeserves)
{
    // The rules are an array so a row can carry several faults, and the last entry of gets is the
    // host expected to deliver.
    struct Row
    {
        const char *name;
        Json rules;
        const char *line;
        QStringList gets;
    };
    const QString d1 = QStringLiteral("dl1.brindlewave.test");
    const QString d2 = QStringLiteral("dl2.brindlewave.test");
    const Json raw = {{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "raw"}};
    const Json chunked = {{"Transfer-Encoding", "chunked"}};
    // The extra keys overwrite those of the base rule, which is how some rows turn the raw action
    // into a stream.
    auto with = [&](Json extra) {
        Json r = raw;
        r.update(extra);
        return r;
    };
    // How often a rule applies decides the path. One 503 is used up by the first GET, so the retry
    // at dl1 succeeds; two use up the retry as well and the run goes on to dl2. Rules with zero
    // times stay in force for the whole row.
    const std::vector<Row> rows = {
        {"other bytes", Json::array({with({{"times", 0}, {"http_status", 200}, {"body", "not the package"},
                                           {"content_type", "application/octet-stream"}})}),
         "SHA256 mismatch from mirror https://dl1.brindlewave.test/", {d1, d2}},
        {"503 once", Json::array({with({{"times", 1}, {"http_status", 503}, {"headers", {{"Retry-After", "3"}}}})}),
         "Mirror https://dl1.brindlewave.test/downloads/Brindlewave-1.5.1.dmg returned 503; partial deleted, retrying same "
         "URL from offset 0",
         {d1, d1}},
        {"503 twice", Json::array({with({{"times", 2}, {"http_status", 503}, {"headers", {{"Retry-After", "120"}}}})}),
         "503 twice; moving on", {d1, d1, d2}},
        {"206 to a plain GET", Json::array({with({{"times", 0}, {"http_status", 206}, {"body", "x"}})}),
         "unexpected status 206", {d1, d2}},
        {"404 page", Json::array({with({{"times", 0}, {"http_status", 404}, {"content_type", "text/html"},
                                        {"body", "<h1>nope</h1>"}})}),
         "unexpected status 404", {d1, d2}},
        {"dropped connection", Json::array({{{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "drop"}}}),
         "HTTP client transfer error for https://dl1.brindlewave.test/", {d1, d2}},
        {"throttled", Json::array({{{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "slow"},
                                    {"rate_kbps", 16}}}),
         "stalled (watchdog cancelled); switching to next mirror", {d1, d2}},
        // Chunked replies that never bring the package: a size line without
        // end, a chunk no package could fill, and framing with no data at all
        // (each byte of it used to keep the exchange alive).
        {"endless size line", Json::array({with({{"action", "stream"}, {"headers", chunked},
                                                 {"repeat", std::string(4096, '1')}})}),
         "unreadable chunked body", {d1, d2}},
        {"chunk beyond any package", Json::array({with({{"action", "stream"}, {"headers", chunked},
                                                        {"body", "200000000\r\n"}})}),
         "larger than any update package", {d1, d2}},
        {"framing without data", Json::array({with({{"action", "stream"}, {"headers", chunked}, {"repeat", "a"}})}),
         "stall detected: 0.00 KB/s", {d1, d2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        // Lifts the faults of the previous row, some of which would otherwise go on applying.
        control(QStringLiteral("DELETE"), QStringLiteral("/faults"));
        for (const Json &rule : row.rules)
            fault(rule);
        // Each row starts from the built-in order, not the last row's winner.
        (void)prefs.remove(QString::fromLatin1(kDlStickyHostKey));
        // The new resolver starts after the remembered host has been removed, so it cannot bring
        // that host back from memory.
        restart();
        // The row's position gives its version: the second row is 1.5.1 with code 151. Each row
        // thus has its own file and its own log entries. The expected text of the single 503 row
        // names 1.5.1, so a row inserted before it needs that text changed.
        const QString version = QStringLiteral("1.5.%1").arg(&row - rows.data());
        const UpdateInfo info = offer(version, 150 + (&row - rows.data()));
        // Taken from the fake clock, so the bounds below measure the waits the engine asked for
        // and not the speed of the machine.
        const qint64 startedAt = fake.nowMs();
        const std::optional<QString> file = drive(engine().downloadUpdate(info));
        EXPECT_TRUE(readyWith(file, version)) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(logged(QString::fromUtf8(row.line))) << lines.join(u'\n').toStdString();
        EXPECT_EQ(gets(version), row.gets);
        EXPECT_EQ(resolver->stickyHost(), row.gets.last());
        if (std::string(row.name) == "503 once") {
            EXPECT_TRUE(logged(QStringLiteral("503 received, sleeping 3s (Retry-After=3)")));
            // The server asked for 3 seconds, and the run may take longer but not less.
            EXPECT_GE(fake.nowMs() - startedAt, 3000);
        }
        // A longer request is held to 90 seconds, so a mirror cannot park the download for as long
        // as it likes.
        if (std::string(row.name) == "503 twice")
            EXPECT_TRUE(logged(QStringLiteral("sleeping 90s (Retry-After=120)")));
        if (std::string(row.name) == "throttled")
            EXPECT_TRUE(logged(QStringLiteral("[DownloadSpeedWatchdog] stall detected: ")));
        if (std::string(row.name) == "framing without data") {
            EXPECT_TRUE(logged(QStringLiteral("stalled (watchdog cancelled); switching to next mirror")));
            // Ends within one watchdog window and a small margin. If framing bytes counted as
            // progress, the window would keep being renewed and this bound would be passed.
            EXPECT_LT(fake.nowMs() - startedAt, stall.windowMs + 5000);
        }
    }
}

// Fetches from the same address twice, with the bypass flag set and then cleared, so the flag is
// the difference that matters.
TEST_F(DownloadTest, AnAddressEntryIsFetchedOnlyThroughTheBypassClient)
{
    for (const bool bypass : {true, false}) {
        SCOPED_TRACE(bypass ? "sni_bypass" : "verified");
        lines.clear();
        restart();
        DownloadCatalog served;
        served.version = bypass ? QStringLiteral("b") : QStringLiteral("v");
        // The served catalog names this address alone; the dl1 host reached in the second pass
        // comes from the built-in list.
        served.hosts = {{QString::fromLatin1(kBypassAddress), 0, QStringLiteral("brindlewave"), bypass}};
        resolver->saveDlCatalog(served);
        const QString version = bypass ? QStringLiteral("1.6.0") : QStringLiteral("1.6.1");
        const UpdateInfo info = offer(version, bypass ? 160 : 161);
        const std::optional<QString> file = drive(engine().downloadUpdate(info));
        ASSERT_TRUE(readyWith(file, version)) << lines.join(u'\n').toStdString();
        if (bypass) {
            // The address is the only host asked, so no verified mirror was tried before it.
            EXPECT_EQ(gets(version), QStringList{QString::fromLatin1(kBypassAddress)});
            EXPECT_EQ(resolver->stickyHost(), QString::fromLatin1(kBypassAddress));
        } else {
            // The certificate does not name the address: refused before any request.
            EXPECT_EQ(gets(version), QStringList{QStringLiteral("dl1.brindlewave.test")});
            EXPECT_TRUE(logged(QStringLiteral("HTTP client transfer error for https://192.0.2.77/")))
                << lines.join(u'\n').toStdString();
        }
    }
}

TEST_F(DownloadTest, ANewerVersionMidDownloadCancelsTheOlderRun)
{
    const UpdateInfo older = offer(QStringLiteral("1.5.0"), 150);
    // One slow reply keeps the older run in mid-transfer. The rule is then used up, so the newer
    // version arrives at full speed.
    fault({{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "slow"}, {"rate_kbps", 16}, {"times", 1}});
    // With the default settings this rate trips the watchdog, as the throttled row shows. The
    // lower threshold lets the transfer crawl on until the test interferes.
    stall.stallKbps = 5;
    // The task runs as soon as it is created and is kept unfinished, so its end can be looked at
    // after the newer run.
    QCoro::Task<std::optional<QString>> first = engine().downloadUpdate(older);
    ASSERT_TRUE(driveUntil([&] { return state().progress() > 0.01; }));
    const UpdateInfo newer = offer(QStringLiteral("1.5.1"), 151);
    const std::optional<QString> file = drive(engine().downloadUpdate(newer));
    // The overtaken caller gets no file, though the newer run has finished by now.
    EXPECT_FALSE(drive(std::move(first)));
    EXPECT_TRUE(readyWith(file, newer.version)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(logged(QStringLiteral("new version 151 arrived while downloading 150 — cancelling stale attempt")));
    EXPECT_EQ(state().activeVersion, 151);
    EXPECT_EQ(snapshot()->versionCode, 151);
}

// Hits the narrow moment after the older run has written its snapshot but before it has checked
// that it is still current.
TEST_F(DownloadTest, ARunSupersededDuringItsPersistLeavesTheNewerRunsState)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    UpdateInfo newer = info;
    newer.versionCode = 151;
    // Begins the newer run in the state alone, with no transfer, at exactly that point.
    engine().interleave.afterPersistWrite = [&] { state().beginRun(newer); };
    EXPECT_FALSE(drive(engine().downloadUpdate(info)));
    EXPECT_TRUE(logged(QStringLiteral("persist: superseded post-write (v150)")));
    EXPECT_TRUE(logged(QStringLiteral("download v150 superseded during persist")));
    EXPECT_EQ(state().activeVersion, 151);
    EXPECT_EQ(state().phase(), UpdateDownloadState::downloading);
    // The older run has taken back the snapshot it wrote, so a restart does not find a record of a
    // version that lost.
    EXPECT_FALSE(loadPendingDownloadMeta());
}

// The file the download would write to is held by a running installation, so the engine has to
// choose another name and leave the held one alone.
TEST_F(DownloadTest, ATargetPinnedByAnInstallIsDetoured)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    const QString pinned = *updateDownloadDir() + QStringLiteral("/Brindlewave-1.5.0.dmg");
    QFile keep(pinned);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    // Marker content that no image could equal, so any write to the held file would show.
    keep.write("installing");
    keep.close();
    auto lease = installLeaseRegistry().acquireInstallLease(pinned, QStringLiteral("macos-updater"), 149);
    ASSERT_TRUE(lease);
    const std::optional<QString> file = drive(engine().downloadUpdate(info));
    // Released after the run, so the file was held throughout, and before the assertions, so a
    // failing one cannot leave it held in the shared registry.
    installLeaseRegistry().releaseInstallLease(lease);
    ASSERT_TRUE(readyWith(file, info.version));
    // The version code is put in front of the usual name, which keeps the second file in the same
    // directory without a clash.
    EXPECT_EQ(QFileInfo(*file).fileName(), QStringLiteral("v150_Brindlewave-1.5.0.dmg"));
    QFile check(pinned);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("installing"));
    EXPECT_TRUE(logged(QStringLiteral("被在途安装(macos-updater)钉住 → 改道到")));
}

// Offers 150 while 151 is held, first as ready and then as paused. The ready case hands back the
// higher file; the paused one returns nothing and keeps its state.
TEST_F(DownloadTest, ADowngradeLeavesAPausedOrReadyHigherVersionUntouched)
{
    const UpdateInfo higher = offer(QStringLiteral("1.5.1"), 151);
    const std::optional<QString> ready = drive(engine().downloadUpdate(higher));
    ASSERT_TRUE(readyWith(ready, higher.version));
    // A copy of the higher offer with the version and code lowered; these are what the engine has
    // to compare.
    UpdateInfo lower = higher;
    lower.versionCode = 150;
    lower.version = QStringLiteral("1.5.0");
    EXPECT_EQ(drive(engine().downloadUpdate(lower)), ready);
    EXPECT_TRUE(readyWith(ready, higher.version));
    EXPECT_EQ(snapshot()->versionCode, 151);

    // Forced on the finished download, so the phase is the one thing that differs from the check
    // above.
    state().forceDownloadPhase(UpdateDownloadState::paused);
    EXPECT_FALSE(drive(engine().downloadUpdate(lower)));
    EXPECT_EQ(state().phase(), UpdateDownloadState::paused);
    EXPECT_EQ(state().activeVersion, 151);
    EXPECT_EQ(gets(QStringLiteral("1.5.0")).size(), 0);
}

class PauseTest : public DownloadTest
{
protected:
    // Starts a throttled download and pauses it with part of the file on disk.
    QCoro::Task<std::optional<QString>> startAndPause(const UpdateInfo &info)
    {
        fault({{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "slow"}, {"rate_kbps", 16}, {"times", 1}});
        stall.stallKbps = 5;
        QCoro::Task<std::optional<QString>> run = engine().downloadUpdate(info);
        // Waits for real progress, because a pause with nothing on disk ends as a cancel and
        // leaves nothing to resume.
        EXPECT_TRUE(driveUntil([&] { return state().progress() > 0.05; }));
        drive(engine().pauseDownload(info));
        return run;
    }
};

// Follows a partial file through a restart. The snapshot is the only link between the two halves,
// so its fields are checked before it is used.
TEST_F(PauseTest, APauseKeepsThePartialAndARestartResumesWithARange)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    EXPECT_FALSE(drive(startAndPause(info)));
    ASSERT_EQ(state().phase(), UpdateDownloadState::paused);
    const std::optional<PendingDownloadMeta> paused = snapshot();
    ASSERT_TRUE(paused && paused->pausedOffset) << lines.join(u'\n').toStdString();
    const qint64 offset = *paused->pausedOffset;
    EXPECT_GT(offset, 0);
    // The recorded offset has to equal the size on disk. The range starts there, so a difference
    // would leave a gap or repeat bytes in the joined file.
    EXPECT_EQ(QFileInfo(paused->filePath).size(), offset);
    EXPECT_EQ(paused->expectedContentLength, image(info.version).size());
    EXPECT_EQ(paused->lastMirrorUrl, info.downloadUrl);
    // Kept so the resume can ask the mirror whether the file is still the same one before adding
    // to it.
    EXPECT_TRUE(paused->etag && paused->lastModified);

    restart();
    // Loads the persisted snapshot into the new state; until then the new service does not show
    // the pause.
    drive(state().hydrate());
    ASSERT_EQ(state().phase(), UpdateDownloadState::paused);
    const std::optional<QString> file = drive(engine().resumeDownload(info));
    ASSERT_TRUE(readyWith(file, info.version)) << lines.join(u'\n').toStdString();
    // Two GETs: the first from the start, the second from the byte after the partial. With an
    // offset of 4096 it would ask for "bytes=4096-".
    EXPECT_EQ(gets(info.version), (QStringList{QStringLiteral("dl1.brindlewave.test"),
                                               QStringLiteral("dl1.brindlewave.test bytes=%1-").arg(offset)}));
    EXPECT_TRUE(logged(QStringLiteral("resume: success v150 via Range")));
    EXPECT_FALSE(snapshot()->isPaused());
}

// Each row makes the resume unacceptable in a different way, at the HEAD or at the ranged GET. The
// run must then fetch the package from the start and still succeed.
TEST_F(PauseTest, EachRefusalTakesTheFreshPath)
{
    struct Row
    {
        const char *name;
        // Runs after the pause, so the snapshot already holds what the mirror said before it
        // changed.
        std::function<void()> arrange;
        const char *line;
    };
    const std::vector<Row> rows = {
        {"changed ETag", [&] { control(QStringLiteral("POST"), QStringLiteral("/downloads"), {{"etag", "\"other\""}}); },
         "resume HEAD: ETag changed (\"other\" vs snapshot"},
        {"no byte ranges", [&] { control(QStringLiteral("POST"), QStringLiteral("/downloads"), {{"accept_ranges", nullptr}}); },
         "resume HEAD: server lacks bytes Range support"},
        {"HEAD refusal",
         [&] { fault({{"method", "HEAD"}, {"action", "raw"}, {"http_status", 403}, {"times", 1}}); },
         "resume HEAD: status 403"},
        {"200 to the range",
         [&] { control(QStringLiteral("POST"), QStringLiteral("/downloads"), {{"range_as_full", true}}); },
         "resume: expected 206, got 200"},
        {"wrong Content-Range",
         [&] {
             // The reply claims bytes 0 to 2, but the request began at an offset above zero.
             // Appending it would put the wrong bytes at the join.
             fault({{"method", "GET"}, {"action", "raw"}, {"http_status", 206}, {"times", 1}, {"body", "abc"},
                    {"content_type", "application/octet-stream"}, {"headers", {{"Content-Range", "bytes 0-2/262144"}}}});
         },
         "resume: bad Content-Range \"bytes 0-2/262144\""},
        {"HTML body",
         [&] {
             // The right status with a web page as body: the type is refused before anything is
             // added to the partial.
             fault({{"method", "GET"}, {"action", "raw"}, {"http_status", 206}, {"times", 1}, {"body", "<html></html>"},
                    {"content_type", "text/html; charset=utf-8"}});
         },
         "resume: Content-Type=text/html, refusing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        control(QStringLiteral("DELETE"), QStringLiteral("/faults"));
        // Restores the mirror's download settings, which the rows change separately from the
        // faults.
        control(QStringLiteral("DELETE"), QStringLiteral("/downloads"));
        restart();
        // The row's position makes its version, so the third row uses 1.7.2 with code 172 and does
        // not meet the files of the others.
        const qint64 n = &row - rows.data();
        const UpdateInfo info = offer(QStringLiteral("1.7.%1").arg(n), 170 + n);
        EXPECT_FALSE(drive(startAndPause(info)));
        ASSERT_TRUE(snapshot() && snapshot()->isPaused());
        const QString partial = snapshot()->filePath;
        row.arrange();
        const std::optional<QString> file = drive(engine().resumeDownload(info));
        EXPECT_TRUE(logged(QString::fromUtf8(row.line))) << lines.join(u'\n').toStdString();
        ASSERT_TRUE(readyWith(file, info.version)) << lines.join(u'\n').toStdString();
        // The fresh run ends under the same path, so the old partial has been replaced and not
        // left beside it.
        EXPECT_EQ(*file, partial);
        // Fresh: the last GET carried no Range.
        EXPECT_EQ(gets(info.version).last(), QStringLiteral("dl1.brindlewave.test"));
        EXPECT_FALSE(snapshot()->isPaused());
    }
}

TEST_F(PauseTest, APauseBeforeTheFirstByteEndsIdleWithTheKeysRemoved)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    // The request is accepted but no byte follows, so the pause comes with an offset of zero.
    fault({{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "hang"}, {"times", 1}});
    // Planted beforehand, so that its absence at the end shows a removal and not merely that
    // nothing was written.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kPendingDownloadFailureKey), QStringLiteral("{\"count\":1}")));
    QCoro::Task<std::optional<QString>> run = engine().downloadUpdate(info);
    // Waits for the request to reach the server; an earlier pause would test a run that had not
    // got that far.
    ASSERT_TRUE(driveUntil([&] { return gets(info.version).size() == 1; }));
    drive(engine().pauseDownload(info));
    EXPECT_FALSE(drive(std::move(run)));
    // With no bytes to continue from, a paused state would offer a resume that has nothing to
    // build on, so the engine falls back to idle.
    EXPECT_EQ(state().phase(), UpdateDownloadState::idle);
    EXPECT_FALSE(state().run.currentFile);
    EXPECT_TRUE(logged(QStringLiteral("pause: nothing-to-resume (offset=0, version=150) — degrading to cancel")));
    for (const char *key : {kPendingDownloadMetaKey, kPendingDownloadFailureKey, kPendingDownloadPausedOffsetKey})
        EXPECT_FALSE(prefs.contains(QString::fromLatin1(key))) << key;
}

class BackgroundTest : public DownloadTest
{
protected:
    // An offer whose only mirror answers 404: every run fails.
    UpdateInfo failing()
    {
        UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
        // The offer keeps its valid digest, so it passes the contract check and fails at the
        // mirror instead.
        info.downloadUrl = QStringLiteral("https://brindlewave.test/downloads/missing.dmg");
        return info;
    }
    // The first task ends when the start has been decided, not when the transfer is over, so the
    // end of the run is awaited separately. When the start was skipped there is nothing to wait
    // for and the helper returns.
    void runBackground(const UpdateInfo &info)
    {
        drive(engine().backgroundDownload(info));
        if (const std::optional<OneShot<bool>> done = engine().backgroundRunDone())
            ASSERT_TRUE(driveUntil([&] { return done->isSettled(); }));
    }
    // Parsing with exceptions off turns an absent or broken record into a value that is not an
    // object, which the caller can test for.
    Json record() { return Json::parse(loadPendingDownloadFailure().value_or(QString()).toStdString(), nullptr, false); }
};

// A connection counts as metered when mobile is present and neither wifi nor ethernet is. An empty
// list, where nothing is known, does not hold the download back.
TEST_F(BackgroundTest, MeteredKindsSkipTheStart)
{
    struct Row
    {
        QStringList kinds;
        bool metered;
    };
    const Row rows[] = {{{QStringLiteral("mobile")}, true},
                        {{QStringLiteral("mobile"), QStringLiteral("wifi")}, false},
                        {{QStringLiteral("ethernet"), QStringLiteral("mobile")}, false},
                        {{}, false},
                        {{QStringLiteral("wifi")}, false}};
    for (const Row &row : rows) {
        kinds = row.kinds;
        EXPECT_EQ(engine().isMeteredConnection(), row.metered) << row.kinds.join(u',').toStdString();
    }
    kinds = {QStringLiteral("mobile")};
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    drive(engine().backgroundDownload(info));
    // The start was refused before a run existed, so there is no completion to ask for.
    EXPECT_FALSE(engine().backgroundRunDone());
    EXPECT_TRUE(logged(QStringLiteral("background download skipped: metered network")));
    EXPECT_TRUE(gets(info.version).isEmpty());
}

// Lets the same offer fail four times, moving the clock to the end of each wait. The first three
// failures set a delay and the fourth stops the attempts until a restart.
TEST_F(BackgroundTest, TheBackoffFollowsItsTableUpToTheStopAndANewStartClearsIt)
{
    const UpdateInfo info = failing();
    // Nearly a full minute, so a jitter left out of the sum would show in the bounds below.
    jitter = 59999;
    // In minutes. The first wait is therefore 5 × 60000 + 59999 = 359999 ms after the failure.
    const qint64 delays[] = {5, 30, 120};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qint64 before = fake.nowMs();
        runBackground(info);
        const Json r = record();
        ASSERT_TRUE(r.is_object()) << lines.join(u'\n').toStdString();
        EXPECT_EQ(r["count"], i + 1);
        EXPECT_EQ(r["last_reason"], "all mirrors failed");
        const qint64 next = r["next_retry_at_ms"].get<qint64>();
        // The failure was recorded somewhere between the two clock readings, so the retry time is
        // held between the sums made from each of them.
        EXPECT_GE(next, before + delays[i] * 60000 + jitter);
        EXPECT_LE(next, fake.nowMs() + delays[i] * 60000 + jitter);
        EXPECT_TRUE(engine().isInBackoff());
        // Empties the log so that the skip line found next belongs to this attempt and not to an
        // earlier round.
        lines.clear();
        drive(engine().backgroundDownload(info));
        EXPECT_TRUE(logged(QStringLiteral("background download skipped: in backoff")));
        // Lands exactly on the retry time, which already counts as outside the wait.
        fake.advance(next - fake.nowMs());
        EXPECT_FALSE(engine().isInBackoff());
    }
    runBackground(info);
    EXPECT_EQ(record()["count"], 4);
    // Zero does not mean an immediate retry here. Together with a count above 3 it means no retry
    // is planned, and a day later the engine still refuses.
    EXPECT_EQ(record()["next_retry_at_ms"], 0);
    EXPECT_TRUE(logged(QStringLiteral("background backoff: count=4 exceeds 3, stopping until next cold start")));
    fake.advance(24LL * 3600 * 1000);
    EXPECT_TRUE(engine().isInBackoff());

    restart();
    // Hydrating a fresh state is what counts as a cold start: it removes the record, so the table
    // begins again.
    drive(state().hydrate());
    EXPECT_FALSE(engine().isInBackoff());
    EXPECT_FALSE(loadPendingDownloadFailure());
}

TEST_F(BackgroundTest, ARecordWithATextCountCountsAsNoFailures)
{
    // The count is text instead of a number. It is read as none, so the next failure becomes
    // number 1 and not 3, and the damaged record is replaced by a proper one.
    savePendingDownloadFailureRaw(QStringLiteral("{\"count\":\"2\",\"next_retry_at_ms\":0}"));
    EXPECT_FALSE(engine().isInBackoff());
    engine()._recordBackoffFailure(QStringLiteral("exception: boom"));
    EXPECT_EQ(record()["count"], 1);
    EXPECT_EQ(record()["last_reason"], "exception: boom");
}

// Ends one background run by a cancel and another by a newer version. Neither says anything about
// the mirrors, so neither may lengthen the wait.
TEST_F(BackgroundTest, ACancelledOrSupersededRunAddsNothing)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    // Stays in force, since two separate runs have to hang on it.
    fault({{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "hang"}, {"times", 0}});
    drive(engine().backgroundDownload(info));
    ASSERT_TRUE(engine().backgroundRunDone());
    ASSERT_TRUE(driveUntil([&] { return gets(info.version).size() == 1; }));
    state().cancelDownload();
    ASSERT_TRUE(driveUntil([&] { return engine().backgroundRunDone()->isSettled(); }));
    EXPECT_FALSE(loadPendingDownloadFailure());

    drive(engine().backgroundDownload(info));
    // The handle of this particular run is kept, so its end can be awaited while the newer version
    // is downloading.
    const OneShot<bool> second = *engine().backgroundRunDone();
    ASSERT_TRUE(driveUntil([&] { return gets(info.version).size() == 2; }));
    // Frees the newer run from the fault; the request already hanging is ended by being
    // superseded.
    control(QStringLiteral("DELETE"), QStringLiteral("/faults"));
    const UpdateInfo newer = offer(QStringLiteral("1.5.1"), 151);
    QCoro::Task<std::optional<QString>> newerRun = engine().downloadUpdate(newer);
    // Looked at before the newer run's persist, which removes the record anyway.
    ASSERT_TRUE(driveUntil([&] { return second.isSettled(); }));
    EXPECT_FALSE(loadPendingDownloadFailure());
    EXPECT_TRUE(readyWith(drive(std::move(newerRun)), newer.version));
}

// The state still says ready after the file has been deleted behind its back. The background start
// has to look at the disk and not trust the phase.
TEST_F(BackgroundTest, AVanishedReadyFileIsRepairedAndFetchedAgain)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    const std::optional<QString> file = drive(engine().downloadUpdate(info));
    ASSERT_TRUE(readyWith(file, info.version));
    ASSERT_TRUE(QFile::remove(*file));
    runBackground(info);
    EXPECT_TRUE(logged(QStringLiteral("background: v150 marked ready but file missing")));
    // The path from the first run is checked, so the new copy is under the same name.
    EXPECT_TRUE(readyWith(file, info.version)) << lines.join(u'\n').toStdString();
    // One GET from the original download and one from the repair.
    EXPECT_EQ(gets(info.version).size(), 2);
}

// A pause is the user's choice, so a background start for the same version may neither resume the
// run nor replace it.
TEST_F(BackgroundTest, APausedDownloadOfTheSameVersionIsNeverTouched)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 150);
    fault({{"method", "GET"}, {"host", "dl1.brindlewave.test"}, {"action", "slow"}, {"rate_kbps", 16}, {"times", 1}});
    stall.stallKbps = 5;
    QCoro::Task<std::optional<QString>> run = engine().downloadUpdate(info);
    ASSERT_TRUE(driveUntil([&] { return state().progress() > 0.05; }));
    drive(engine().pauseDownload(info));
    EXPECT_FALSE(drive(std::move(run)));
    // The stored text is kept undecoded, so the comparison below would notice a change in any
    // field.
    const std::optional<QString> before = loadPendingDownloadMeta();
    ASSERT_TRUE(before);
    drive(engine().backgroundDownload(info));
    EXPECT_FALSE(engine().backgroundRunDone());
    EXPECT_EQ(state().phase(), UpdateDownloadState::paused);
    EXPECT_EQ(loadPendingDownloadMeta(), before);
    EXPECT_EQ(gets(info.version).size(), 1);
}

// The snapshot of 130 has to block 129 even in a process that has not downloaded anything itself.
TEST_F(BackgroundTest, ABuildBelowThePersistedSnapshotIsRefused)
{
    const UpdateInfo info = offer(QStringLiteral("1.5.0"), 130);
    ASSERT_TRUE(readyWith(drive(engine().downloadUpdate(info)), info.version));
    // No hydrate() follows, so the new state knows nothing of 130 and the persisted snapshot is
    // the one place the refusal can come from.
    restart();
    UpdateInfo lower = info;
    lower.versionCode = 129;
    drive(engine().backgroundDownload(lower));
    EXPECT_FALSE(engine().backgroundRunDone());
    EXPECT_TRUE(logged(QStringLiteral("background: v129 低于已持久化快照 v130")));
}

} // namespace
