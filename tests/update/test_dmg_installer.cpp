// The disk-image installer in the simulated machine: a temporary Paths root,
// the tool stand-ins as real processes, the stand-in service's release image,
// and the administrator prompt answered by the osascript stand-in.

#include "core/port_probe.h"
#include "core/recovery_controller.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/install_lease.h"
#include "platform/install_roots.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/update_shutdown.h"
#include "release_image.h"
#include "shell/message_host_qml.h"
#include "standins/test_macos_fixture.h"
#include "support/build_paths.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/system_proxy_manager.h"
#include "system_proxy/system_proxy_plugin.h"
#include "system_proxy/update_handoff_store.h"
#include "update/dmg_installer.h"
#include "update/post_update_notice.h"
#include "update/update_dialog_model.h"
#include "update/update_digest.h"
#include "update/update_qml.h"
#include "update/update_service.h"
#include "update/update_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <csignal>

using namespace bw;
using namespace bw::test;

namespace {

// The container replaces the real proxy state with this provider, so a test changes what the proxy
// manager sees by setting a plain value.
const StateProvider<ProxyState> testProxyState{"installerTestProxyState", ProxyState(), Lifetime::lasting};
const QString kMarkerPathKey = QString::fromLatin1(kPendingMarkerPathKey);

Json proxy(int port)
{
    return {{"server", "127.0.0.1"}, {"port", port}, {"enabled", true}, {"auth", false}};
}
const Json kPac = {{"url", "http://pac.corp.test/proxy.pac"}, {"enabled", true}};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT leaves just this helper, so the caller goes on; the test is still marked as
    // failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, which makes a following contains() check fail without a
    // crash.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RecordingRecovery final : public RecoveryController
{
public:
    QCoro::Task<void> shutdownCore(bool wait) override
    {
        // Nothing is stopped. The flag is sampled at the moment of the call, which lets a test
        // check that it was raised before the core was asked to shut down.
        calls.append({wait, updateShutdownInProgress()});
        co_return;
    }
    // Each call: whether it waits for the link, and whether the flag was up.
    QList<std::pair<bool, bool>> calls;
};

class RecordingScanHook final : public ProxyConflictScanHook
{
public:
    // Keeps the proxy manager from starting a conflict scan while an installer test runs.
    void startScan(const QString &) override {}
};

class InstallerTest : public MacosToolsTest
{
public:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        m_usePrefs.emplace(installedPreferences(), &m_prefs);
        m_plugin.emplace(installedSystemProxyPlugin(), &m_freshPlugin);
        m_storeSlot.emplace(installedMacosUpdateHandoffStore(), &m_store);
        m_probeSlot.emplace(installedPortProbe(), &m_probe);
        m_hookSlot.emplace(installedProxyConflictScanHook(), &m_hook);
        m_recoverySlot.emplace(installedRecoveryController(), &m_recovery);
        m_flagSlot.emplace(installedUpdateShutdownFlag(), &m_flag);
        m_noticeSlot.emplace(installedPostUpdateNoticeService(), &m_notice);
        m_installerSlot.emplace(installedDmgInstaller(), &m_installer);
        m_serviceSlot.emplace(installedUpdateService(), &m_service);
        // The running app is build 41, one below the release's 42, so the release counts as newer.
        m_notice.setPackageSource([] { return PackageInfo{QStringLiteral("1.0.0"), QStringLiteral("41"), QStringLiteral("brindlewave")}; });

        set("/volumesRoot", Paths::volumesDir().toStdString());
        set("/osascript/mode", "authorize");
        QDir().mkpath(Paths::volumesDir());
        QDir().mkpath(m_root.file(QStringLiteral("tmp")));
        installBundle(Paths::applicationsDir() + QStringLiteral("/Brindlewave.app"));

        m_installer.hooks().tempDir = [this] { return m_root.file(QStringLiteral("tmp")); };
        m_installer.hooks().parentPid = [this] { return m_parentPid; };
        // The hook looks at m_manager when it is called, not now, so it may be set before the
        // manager is created on the next line.
        m_installer.hooks().clearProxy = [this] { return m_manager->clearForExit(); };
        m_manager.emplace(m_container);
        // The manager starts work of its own when created. A test that seeded network state before
        // it came to rest could have that state changed underneath it.
        ASSERT_TRUE(waitUntil([&] { return !m_manager->settling(); }, 60000));
        // With a process that has already ended as the parent, the script has nothing to wait for.
        // Tests that need the app still running call startSleeper, which replaces this pid.
        m_parentPid = endedPid();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT never reaches its own kill, and the sleeper would
        // otherwise run on for up to two minutes.
        if (m_sleeperPid > 0)
            ::kill(m_sleeperPid, SIGKILL);
        // The registry outlives the test and a successful install leaves its lease held, so the
        // next test would be told that an install is already in progress. current() yields a
        // pointer to const, hence the cast.
        if (const auto lease = installLeaseRegistry().current())
            installLeaseRegistry().releaseInstallLease(std::const_pointer_cast<InstallLease>(lease));
        // The manager goes first, while the container it was built on and the installed slots
        // still exist.
        m_manager.reset();
        qunsetenv(kOwnBundleEnvironmentVariable);
        MacosToolsTest::TearDown();
    }

    // The running copy: its Info.plist, core and signing team.
    void installBundle(const QString &bundle)
    {
        // Identifier, build and team are what a release is compared with: the same identifier and
        // team, and a build number above 41.
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                  "<plist version=\"1.0\"><dict>\n<key>CFBundleIdentifier</key>\n<string>brindlewave</string>\n"
                  "<key>CFBundleVersion</key>\n<string>41</string>\n</dict></plist>\n");
        writeFile(bundle + QStringLiteral("/Contents/MacOS/BrindlewaveCore"), "old core");
        writeFile(bundle + QStringLiteral("/Contents/_fake_team"), "BWTEAM0001\n");
        // This variable decides which bundle counts as the running copy. A second call with
        // another path moves the running app there and leaves the first bundle on disk.
        qputenv(kOwnBundleEnvironmentVariable, QFile::encodeName(bundle));
    }

    // The stand-in service's image of build 42, downloaded and ready.
    QString downloadRelease(Json knobs = Json::object(), const QString &name = QStringLiteral("Brindlewave-2.0.0.dmg"))
    {
        // Version and build are written last and win over the caller's knobs. A test that needs
        // another build has to call releaseImage itself.
        knobs["version"] = "2.0.0";
        knobs["version_code"] = 42;
        const QByteArray image = service::releaseImage(knobs);
        const QString path = QDir(Paths::downloadsDir()).filePath(name);
        writeFile(path, image);
        // Sets by hand what a finished download leaves in the engine. The digest is taken from the
        // untouched image, so bytes added to the file afterwards no longer match it.
        UpdateDownloader &engine = m_service.downloader();
        engine.readyFile = path;
        engine.activeVersion = 42;
        engine.versionName = QStringLiteral("2.0.0");
        engine.expectedSha256 = sha256Tagged(image);
        engine.forceDownloadPhase(UpdateDownloadState::ready, 1);
        // The saved snapshot mirrors the engine's fields. It is what survives a restart, which is
        // why the refusal tests check that it is gone too.
        PendingDownloadMeta meta;
        meta.versionCode = 42;
        meta.versionName = QStringLiteral("2.0.0");
        meta.expectedSha256 = engine.expectedSha256;
        meta.filePath = path;
        meta.fileSize = image.size();
        meta.completedAtMs = QDateTime::currentMSecsSinceEpoch();
        savePendingDownloadMeta(meta);
        return path;
    }

    bool install()
    {
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.versionCode = 42;
        // Blocks until the launch has finished, prompt included. A test that has to act while the
        // prompt is open keeps the task from launchInstaller instead.
        return runTask(m_service.launchInstaller(info), 60000);
    }
    QString failureText() { return m_service.installer().failureText().value_or(QString()); }

    // The pid of a process that has ended and been reaped.
    static qint64 endedPid()
    {
        qint64 pid = 0;
        ProcessRequest request{.program = QStringLiteral("/bin/true"), .arguments = {}};
        // The pid is reported at the start, but runTask returns after the process has finished, so
        // the value handed back belongs to no running child.
        request.onStarted = [&pid](qint64 p) { pid = p; };
        (void)runTask(processRunner().run(std::move(request)));
        return pid;
    }
    // A stand-in for this app's process, which the script waits for.
    QCoro::Task<ProcessResult> startSleeper()
    {
        ProcessRequest request{.program = QStringLiteral("/bin/sleep"), .arguments = {QStringLiteral("120")}, .timeoutMs = 0};
        request.onStarted = [this](qint64 p) { m_sleeperPid = p; };
        // The caller must keep this task and, after killing the process, run it to its end. Until
        // the child has been reaped its pid still exists, and the script waits for that pid to go.
        QCoro::Task<ProcessResult> task = processRunner().run(std::move(request));
        // The pid has to be known before install() runs, because the installer asks the parentPid
        // hook for it.
        EXPECT_TRUE(waitUntil([&] { return m_sleeperPid > 0; }));
        m_parentPid = m_sleeperPid;
        return task;
    }

    // The administrator prompts the stand-in answered, in order.
    std::vector<Json> prompts() const
    {
        std::vector<Json> found;
        for (const Json &line : invocations())
            if (line.value("tool", std::string()) == "osascript")
                found.push_back(line);
        return found;
    }

    QStringList helperDirs() const
    {
        // Hidden entries are listed too, so a leftover folder is found whatever its name starts
        // with after a later change of the filter. An empty list is the tests' sign that the
        // attempt has cleaned up after itself.
        return QDir(m_root.file(QStringLiteral("tmp"))).entryList({QStringLiteral("vornell_dmg_*")}, QDir::Dirs | QDir::Hidden);
    }
    int callsOf(const std::string &tool) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Json &line : invocations())
            n += line.value("tool", std::string()) == tool;
        return n;
    }

    // Each slot follows the object it points to, so on destruction the slot is emptied before that
    // object goes.
    TempAppRoot m_root;
    MemoryPreferences m_prefs;
    std::optional<ScopedOverride<Preferences *>> m_usePrefs;
    SystemProxyPlugin m_freshPlugin;
    std::optional<ScopedOverride<SystemProxyPlugin *>> m_plugin;
    MacosUpdateHandoffStore m_store;
    std::optional<ScopedOverride<MacosUpdateHandoffStore *>> m_storeSlot;
    PortSampler m_sampler;
    PortProbe m_probe{m_sampler};
    std::optional<ScopedOverride<PortProbe *>> m_probeSlot;
    RecordingScanHook m_hook;
    std::optional<ScopedOverride<ProxyConflictScanHook *>> m_hookSlot;
    RecordingRecovery m_recovery;
    std::optional<ScopedOverride<RecoveryController *>> m_recoverySlot;
    UpdateShutdownFlag m_flag;
    std::optional<ScopedOverride<UpdateShutdownFlag *>> m_flagSlot;
    PostUpdateNoticeService m_notice;
    std::optional<ScopedOverride<PostUpdateNoticeService *>> m_noticeSlot;
    DmgInstaller m_installer;
    std::optional<ScopedOverride<DmgInstaller *>> m_installerSlot;
    UpdateService m_service;
    std::optional<ScopedOverride<UpdateService *>> m_serviceSlot;
    // Declared before the manager, which is constructed from it and therefore has to be destroyed
    // earlier.
    ProviderContainer m_container{{proxyStateProvider.overrideWith([](Ref &ref) { return ref.watch(testProxyState); })}};
    std::optional<SystemProxyManager> m_manager;
    qint64 m_parentPid = 0;
    qint64 m_sleeperPid = 0;
};

} // namespace

TEST_F(InstallerTest, InstallsANewerBuildAndHandsTheSwapToTheRootScript)
{
    // Our proxy on Wi-Fi (the owner marker says so), another program's on the
    // bridge, and an organisation's PAC.
    m_container.set(testProxyState, ProxyState{true, true, {}, 7890});
    // The new state sets the manager to work. Seeding the services before it has settled would let
    // its own writes replace the entries below.
    ASSERT_TRUE(waitUntil([&] { return !m_manager->settling(); }, 60000));
    for (const char *kind : {"/web", "/secure", "/socks"}) {
        set((std::string("/network/services/0") + kind).c_str(), proxy(7890));
        set((std::string("/network/services/1") + kind).c_str(), proxy(8118));
    }
    set("/network/services/0/autoProxy", kPac);
    writeProxyOwnerMarker(newProxyOwnerMarker(QStringLiteral("127.0.0.1"), 7890, QDateTime::currentDateTimeUtc()));

    // The bundle inside the image has another name than the installed one. The swap must still end
    // at Brindlewave.app, which the folder listing near the end checks.
    const QString artifact = downloadRelease({{"bundle_name", "Brindlewave Beta.app"}});
    // Started before the install so that the script is given a live pid. The swap then cannot
    // begin until this test kills the sleeper, which leaves time to check the state in between.
    QCoro::Task<ProcessResult> app = startSleeper();

    ASSERT_TRUE(install()) << failureText().toStdString();
    EXPECT_FALSE(m_service.installer().failureText());
    EXPECT_EQ(m_service.installer().lastResult(), MacOSUpdateResult::success);
    EXPECT_TRUE(m_flag.isSet());
    ASSERT_EQ(m_recovery.calls.size(), 1);
    // The first value says that the shutdown waits for the link, the second that the update flag
    // was already up when it was asked for.
    EXPECT_EQ(m_recovery.calls[0], std::make_pair(true, true));
    for (const char *kind : {"web", "secure", "socks"}) {
        EXPECT_EQ(state("/network/services/0")[kind]["enabled"], false) << kind;
        // The whole entry is compared: the other program's proxy must keep its server, port and
        // enabled state, not merely stay present.
        EXPECT_EQ(state("/network/services/1")[kind], proxy(8118)) << kind;
    }
    EXPECT_EQ(state("/network/services/0/autoProxy"), kPac);
    const std::optional<Json> notice = m_notice.getPostUpdateNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["target_build"], 42);
    EXPECT_EQ((*notice)["source_build"], 41);
    const QString marker = Paths::appSupportDir() + QStringLiteral("/macos_pending_update.json");
    // The path is recorded before the marker file exists, so the next start knows where to look
    // even though the script writes the file after this app has ended.
    EXPECT_EQ(m_prefs.getString(kMarkerPathKey), marker);
    // The lease stays with the script until the process ends.
    ASSERT_TRUE(installLeaseRegistry().current());
    EXPECT_EQ(installLeaseRegistry().current()->owner, QStringLiteral("macos-updater"));

    // The app quits; the script takes over.
    ::kill(m_sleeperPid, SIGKILL);
    (void)runTask(std::move(app));
    // Waiting for the marker alone would not be enough: the helper folder also has to be gone
    // before the script can be taken as finished.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker) && helperDirs().isEmpty(); }, 20000));
    const Json result = Json::parse(readFile(marker).toStdString());
    EXPECT_EQ(result["status"], "ok") << result.dump();
    EXPECT_EQ(result["expected_build"], 42);

    const QString bundle = Paths::applicationsDir() + QStringLiteral("/Brindlewave.app");
    EXPECT_TRUE(readFile(bundle + QStringLiteral("/Contents/Info.plist")).contains("<string>42</string>"));
    // A single entry means that neither the image's own bundle name nor a backup of the old copy
    // is left beside the app.
    EXPECT_EQ(QDir(Paths::applicationsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Brindlewave.app")});
    // The 15 characters cover owner, group and the first permission triple. The s in it is the
    // set-uid bit, which lets the core run as root.
    EXPECT_EQ(ownerAndMode(bundle + QStringLiteral("/Contents/MacOS/BrindlewaveCore")).substr(0, 15), "root:admin -rws");
    // The relaunch and the unmount can come after the marker, so they get a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return callsOf("open") == 1 && state("/mounts").empty(); }));
    EXPECT_TRUE(QDir(Paths::volumesDir()).isEmpty());
    // A successful install keeps the downloaded image, unlike the refusals in the later test,
    // which delete it.
    EXPECT_TRUE(QFileInfo::exists(artifact));
}

// Every failure leaves nothing of the attempt behind: no helper directory, no
// marker path, no mount, no lease, and the flag still down.
TEST_F(InstallerTest, EachFailureIsAResultWithItsText)
{
    // arrange puts the failure in place after the common setup. result stays empty where the
    // launch is refused without an installer result, as for the .pkg file. mounted says whether
    // hdiutil was called at all, so it is true for an attach that fails too.
    struct Row
    {
        const char *name;
        std::function<void(InstallerTest &)> arrange;
        std::optional<MacOSUpdateResult> result;
        QString text;
        bool mounted;
    };
    const Row rows[] = {
        {"the prompt is cancelled", [](InstallerTest &t) { t.downloadRelease(); set("/osascript/mode", "cancel"); },
         MacOSUpdateResult::osascriptCancelled, QStringLiteral("已取消授权。点\"立即安装\"可重新输入密码完成升级。"), true},
        {"the prompt runs nothing", [](InstallerTest &t) { t.downloadRelease(); set("/osascript/mode", "noop"); },
         MacOSUpdateResult::helperLaunchAborted,
         QStringLiteral("应用内升级未能启动。建议点\"手动下载\"获取新版,将 .app 拖到「应用程序」文件夹覆盖即可。"), true},
        {"the app runs from an image",
         [](InstallerTest &t) {
             // Writes a second bundle below the volumes folder and makes that one the running
             // copy.
             t.installBundle(Paths::volumesDir() + QStringLiteral("/Brindlewave/Brindlewave.app"));
             t.downloadRelease();
         },
         MacOSUpdateResult::runningFromDmg, QStringLiteral("请先把应用拖到「应用程序」文件夹再升级。"), false},
        {"no app in the image", [](InstallerTest &t) { t.downloadRelease({{"no_bundle", true}}); },
         MacOSUpdateResult::appNotFoundInDmg, QStringLiteral("no .app found in mounted DMG"), true},
        {"a broken signature", [](InstallerTest &t) { t.downloadRelease({{"codesign", "invalid"}}); },
         MacOSUpdateResult::codesignVerifyFailed, QStringLiteral("codesign --verify on new .app failed"), true},
        {"another app's image", [](InstallerTest &t) { t.downloadRelease({{"bundle_id", "other.app"}}); },
         MacOSUpdateResult::bundleIdMismatch, QStringLiteral("bundleId mismatch: running=\"brindlewave\" dmg=\"other.app\""),
         true},
        {"an install already running",
         [](InstallerTest &t) {
             t.downloadRelease();
             // The lease belongs to another owner, whose name and version 7 appear in the expected
             // text.
             installLeaseRegistry().acquireInstallLease(std::nullopt, QStringLiteral("relocator"), 7);
         },
         MacOSUpdateResult::alreadyInProgress,
         QStringLiteral("another install already in progress (lease held by relocator, v7)"), false},
        {"not a disk image", [](InstallerTest &t) { t.downloadRelease({}, QStringLiteral("Brindlewave-2.0.0.pkg")); },
         std::nullopt, QStringLiteral("下载文件不是 .dmg，无法直接安装。"), false},
        // A hung tool fails its step instead of leaving the dialog installing.
        {"a hung hdiutil",
         [](InstallerTest &t) {
             t.downloadRelease();
             addFault({{"tool", "hdiutil"}, {"args", {"attach", "**"}}, {"hang", true}});
             // Half a second in place of the normal limit, so the hung attach ends quickly.
             t.m_installer.limits().hdiutilMs = 500;
         },
         MacOSUpdateResult::dmgMountFailed, QStringLiteral("hdiutil attach failed"), true},
        // Never a shared temporary folder for the marker instead.
        {"no support folder and no home",
         [](InstallerTest &t) {
             // Both sources have to be missing. An empty hook alone would leave HOME as a way to
             // find the folder, and this failure would not come up.
             t.downloadRelease();
             t.m_installer.hooks().appSupportDir = [] { return QString(); };
             qunsetenv("HOME");
         },
         MacOSUpdateResult::helperWriteFailed,
         QStringLiteral("helper write failed: no application-support directory and no HOME"), true},
        {"no temporary folder",
         [](InstallerTest &t) {
             t.downloadRelease();
             // The folder is never created, so the helper directory cannot be made in it. The
             // <tmp> in the text is replaced by the test's root path before the comparison.
             t.m_installer.hooks().tempDir = [&t] { return t.m_root.file(QStringLiteral("gone")); };
         },
         MacOSUpdateResult::helperWriteFailed, QStringLiteral("helper write failed: cannot create helper directory in <tmp>/gone: No such file or directory"), true},
    };
    // One row unsets HOME. It is saved once here and put back right after each install, before the
    // checks.
    const QByteArray home = qgetenv("HOME");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The reset also wipes the mode and volume root set in SetUp, so they are set again below
        // together with the hooks, limits and bundle that an earlier row may have changed.
        ASSERT_EQ(ctl({QStringLiteral("reset")}).exitCode, 0);
        // callsOf reads the whole log, so without this an hdiutil call from an earlier row would
        // count for this one.
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
        set("/volumesRoot", Paths::volumesDir().toStdString());
        set("/osascript/mode", "authorize");
        installBundle(Paths::applicationsDir() + QStringLiteral("/Brindlewave.app"));
        m_installer.hooks().tempDir = [this] { return m_root.file(QStringLiteral("tmp")); };
        m_installer.hooks().appSupportDir = [] { return Paths::appSupportDir(); };
        m_installer.limits() = DmgInstallerLimits{};
        row.arrange(*this);

        EXPECT_FALSE(install());
        qputenv("HOME", home);
        EXPECT_EQ(m_service.installer().lastResult(), row.result);
        EXPECT_EQ(failureText(), QString(row.text).replace(QStringLiteral("<tmp>"), m_root.path()));
        EXPECT_EQ(callsOf("hdiutil") > 0, row.mounted);
        EXPECT_TRUE(state("/mounts").empty());
        EXPECT_TRUE(helperDirs().isEmpty()) << helperDirs().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(m_prefs.contains(kMarkerPathKey));
        EXPECT_FALSE(m_flag.isSet());
        EXPECT_TRUE(m_recovery.calls.isEmpty());
        EXPECT_FALSE(m_notice.getPostUpdateNotice());
        if (const auto lease = installLeaseRegistry().current()) {
            // A lease that is still held can come from the "already running" row alone. The failed
            // attempt must leave another owner's lease in place, and the test releases it so that
            // the next row can start.
            EXPECT_EQ(lease->owner, QStringLiteral("relocator"));
            installLeaseRegistry().releaseInstallLease(std::const_pointer_cast<InstallLease>(lease));
        }
    }

    // A file that has vanished also takes its snapshot, so a restart does not
    // offer it as ready again.
    QFile::remove(downloadRelease());
    EXPECT_FALSE(install());
    EXPECT_EQ(failureText(), QStringLiteral("下载文件不存在或已被清理"));
    EXPECT_FALSE(loadPendingDownloadMeta());
}

// An image that is not what was verified, or not signed by our team, is
// refused and deleted, and the ready state goes with it.
TEST_F(InstallerTest, AChangedOrForeignImageIsRefusedAndForgotten)
{
    const std::pair<const char *, QString> rows[] = {
        {"changed after its check", QStringLiteral("安装包校验失败，已删除，请重新下载")},
        {"another team", QStringLiteral("安装包签名与当前应用不一致，已拒绝安装并删除")},
        {"no team", QStringLiteral("安装包签名与当前应用不一致，已拒绝安装并删除")},
        // The team expected is the build's own, whatever the bundle at the
        // app's path (another program of the user may put one there) says.
        {"another team, the installed copy's too", QStringLiteral("安装包签名与当前应用不一致，已拒绝安装并删除")},
    };
    const QString installedTeam = Paths::applicationsDir() + QStringLiteral("/Brindlewave.app/Contents/_fake_team");
    for (const auto &[name, text] : rows) {
        SCOPED_TRACE(name);
        // Copied to a std::string because comparing the char pointers would compare addresses.
        // starts_with covers both "another team" rows.
        const std::string which = name;
        Json knobs = Json::object();
        if (which.starts_with("another team"))
            knobs["team"] = "OTHERTEAM1";
        if (which == "no team")
            knobs["team"] = nullptr;
        // Written for every row, so the foreign team that one row gives the installed copy cannot
        // carry over to another.
        writeFile(installedTeam, which == "another team, the installed copy's too" ? "OTHERTEAM1\n" : "BWTEAM0001\n");
        // A refused foreign image leaves 42 here, which would block the download in the row after
        // it.
        m_service.downloader().refusedVersion = 0;
        const QString artifact = downloadRelease(knobs);
        // One more byte after the digest was taken is enough to make the file differ from what was
        // verified.
        if (which == "changed after its check") {
            QFile f(artifact);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("x");
        }
        EXPECT_FALSE(install());
        EXPECT_EQ(failureText(), text);
        EXPECT_FALSE(QFileInfo::exists(artifact));
        // File, engine state and saved snapshot have to go together; any one left over could offer
        // the refused image as ready again.
        EXPECT_FALSE(m_service.downloader().readyFile);
        EXPECT_EQ(m_service.downloader().phase(), UpdateDownloadState::idle);
        EXPECT_FALSE(loadPendingDownloadMeta());
        EXPECT_TRUE(state("/mounts").empty());
        EXPECT_FALSE(installLeaseRegistry().current());
        EXPECT_TRUE(helperDirs().isEmpty());

        // A foreign image is the build's own: another download of it starts
        // nothing. A changed file is fetched again.
        const bool foreign = which != "changed after its check";
        EXPECT_EQ(m_service.downloader().refusedVersion, foreign ? 42 : 0);
        UpdateInfo again;
        again.version = QStringLiteral("2.0.0");
        again.versionCode = 42;
        EXPECT_FALSE(runTask(m_service.downloadUpdate(again)));
        // The info names no download address, so a download that does start ends as failed.
        // Staying idle shows that the refused build was stopped before it started, while the
        // changed file got as far as a new attempt.
        EXPECT_EQ(m_service.downloader().phase(), foreign ? UpdateDownloadState::idle : UpdateDownloadState::failed);
    }
}

// While the password prompt is open another program of the user mounts an
// image of an older build of this app, signed intact by the same team, in
// place of the one the app checked. Root's copy is not the build the user
// chose: the old build stays, nothing becomes set-uid, the marker says why.
TEST_F(InstallerTest, AnotherBuildOfTheTeamSwappedInAtThePromptIsRefusedByRoot)
{
    downloadRelease();
    const QString older = m_root.file(QStringLiteral("older.dmg"));
    // Built directly because downloadRelease fixes the build at 42. No team is given, so the image
    // carries the default one and passes the team check; just its version and build are wrong.
    writeFile(older, service::releaseImage({{"version", "0.5-old"}, {"version_code", 5}}));
    QCoro::Task<ProcessResult> app = startSleeper();
    set("/osascript/mode", "ask");
    // The task is kept and not waited for, because the swap has to happen between the app's checks
    // and the answer to the prompt.
    QCoro::Task<bool> installing = m_service.launchInstaller(UpdateInfo{.version = QStringLiteral("2.0.0"), .versionCode = 42});
    ASSERT_TRUE(waitUntil([] { return state("/osascript").value("open", false); }, 30000));

    const ProcessResult attached = run(QStringLiteral("hdiutil"), {QStringLiteral("attach"), older});
    ASSERT_EQ(attached.exitCode, 0) << err(attached);
    const QString checked = Paths::volumesDir() + QStringLiteral("/Brindlewave/Brindlewave.app");
    // Both images use the same volume name, so the second one is mounted with " 1" added.
    const QString swapped = Paths::volumesDir() + QStringLiteral("/Brindlewave 1/Brindlewave.app");
    // The older bundle takes over the exact path that the app has checked, so nothing in the
    // script's parameters changes.
    ASSERT_TRUE(QDir(checked).removeRecursively());
    ASSERT_TRUE(QFile::rename(swapped, checked));
    set("/osascript/answer", "authorize");
    // The app's part succeeds, since its checks ran before the swap. The refusal happens later, in
    // the script, and shows in the marker.
    ASSERT_TRUE(runTask(std::move(installing), 60000)) << failureText().toStdString();

    ::kill(m_sleeperPid, SIGKILL);
    (void)runTask(std::move(app));
    const QString marker = Paths::appSupportDir() + QStringLiteral("/macos_pending_update.json");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker) && helperDirs().isEmpty(); }, 20000));
    const Json result = Json::parse(readFile(marker).toStdString());
    EXPECT_EQ(result["status"], "verify_failed") << result.dump();
    EXPECT_EQ(result["err"], "version of copied app is \"0.5-old\", expected \"2.0.0\"");
    const QString bundle = Paths::applicationsDir() + QStringLiteral("/Brindlewave.app");
    // Build 41 is still in place.
    EXPECT_TRUE(readFile(bundle + QStringLiteral("/Contents/Info.plist")).contains("<string>41</string>"));
    EXPECT_EQ(ownerAndMode(bundle + QStringLiteral("/Contents/MacOS/BrindlewaveCore")).substr(0, 15), "root:wheel -rw-");
    // The final state could hide a bundle that was changed and then put back, so the log is
    // searched too: no chown to root:admin may have run on any path.
    for (const Json &line : invocations())
        EXPECT_FALSE(line.value("tool", std::string()) == "chown" && line["argv"].dump().find("root:admin") != std::string::npos)
            << line.dump();
    (void)run(QStringLiteral("hdiutil"), {QStringLiteral("detach"), Paths::volumesDir() + QStringLiteral("/Brindlewave 1")});
}

// Another program of the user may replace either file of the helper folder
// while the password prompt is open; root then runs nothing at all.
TEST_F(InstallerTest, AHelperFileReplacedDuringThePromptRunsNothing)
{
    // The planted line creates this file when a shell executes it, so its existence is the proof
    // that the replaced content ran.
    const QString ran = m_root.file(QStringLiteral("ran-as-root"));
    const QString marker = Paths::appSupportDir() + QStringLiteral("/macos_pending_update.json");
    for (const char *name : {"helper.sh", "params.env"}) {
        SCOPED_TRACE(name);
        // The prompts are counted below, and without this the second round would also find the
        // first one's.
        ASSERT_EQ(ctl({QStringLiteral("clear-log")}).exitCode, 0);
        downloadRelease();
        // params.env is sourced by the script, so a line there runs as well.
        set("/osascript/swap", {{name, ": >'" + ran.toStdString() + "'\n"}});

        EXPECT_FALSE(install());
        EXPECT_EQ(m_service.installer().lastResult(), MacOSUpdateResult::helperLaunchAborted);
        EXPECT_EQ(failureText(),
                  QStringLiteral("应用内升级未能启动。建议点\"手动下载\"获取新版,将 .app 拖到「应用程序」文件夹覆盖即可。"));
        // The user sees the general advice to install by hand, while the cause is kept in
        // lastError.
        EXPECT_TRUE(m_installer.lastError().value_or(QString()).contains(QStringLiteral("sha256 mismatch")));
        const std::vector<Json> asked = prompts();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0]["swapped"].size(), 1u) << asked[0].dump();
        EXPECT_FALSE(QFileInfo::exists(ran));
        EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_TRUE(helperDirs().isEmpty());
        EXPECT_FALSE(m_prefs.contains(kMarkerPathKey));
        EXPECT_TRUE(state("/mounts").empty());
        EXPECT_FALSE(installLeaseRegistry().current());
        EXPECT_FALSE(m_flag.isSet());
    }
}

namespace {

const char *const kDialogWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 520; height: 760; visible: true
        NoticeOverlay { anchors.fill: parent }
    }
)";

// The dialog's model, read from the popup that holds the named item.
QObject *dialogModel(QQuickItem *inside)
{
    // A popup is no item and does not appear among the visual parents. The climb therefore goes
    // through parentItem() and looks at each item's QObject parent, where the popup is found.
    // Without one the result is null.
    for (QQuickItem *item = inside; item != nullptr; item = item->parentItem())
        if (QObject *popup = item->parent(); popup != nullptr && popup->objectName() == QLatin1String("updateDialog"))
            return popup->property("model").value<QObject *>();
    return nullptr;
}

struct NavigatorSlot
{
    QObject navigator;
    NavigatorSlot() { globalState().setNavigator(&navigator); }
    // The body runs before the member is destroyed, so the global state never holds a pointer to a
    // dead navigator.
    ~NavigatorSlot() { globalState().setNavigator(nullptr); }
};

} // namespace

// Escape while the password prompt is open closes the dialog, and its model
// goes with it; the install the user then approves still ends the app.
TEST_F(InstallerTest, ClosingTheDialogDuringThePromptStillEndsTheAppForTheUpdate)
{
    // The QML types have to be registered before the window is loaded, because its source uses
    // them.
    registerMessageHostQmlType();
    registerUpdateQmlTypes();
    const NavigatorSlot navigator;
    QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QString::fromLatin1(kDialogWindow)));
    int exits = 0;
    // Counts in place of ending the process. The slot holds a pointer to this function object, so
    // it is declared before the override and outlives it.
    std::function<void()> exitHook = [&exits] { ++exits; };
    const ScopedOverride<std::function<void()> *> useExit(installedUpdateExitHook(), &exitHook);
    // The download is made ready before the dialog opens, so that the install button can be
    // offered.
    downloadRelease();
    set("/osascript/mode", "ask");

    AppUpdateDialogHost host;
    QCoro::Task<UpdateDialogResult> showing =
        host.showUpdateDialog(UpdateInfo{.version = QStringLiteral("2.0.0"), .versionCode = 42}, UpdateDialogOptions{});
    const QString install = QStringLiteral("updateDialogButton_install");
    ASSERT_TRUE(waitUntil([&] { return w.shown(install) && w.item(install)->isEnabled(); }));
    // A QPointer turns null when the model is destroyed, which is how the wait below notices it.
    QPointer<QObject> model = dialogModel(w.item(install));
    ASSERT_TRUE(model);
    w.frame();
    ASSERT_TRUE(w.click(install));
    ASSERT_TRUE(waitUntil([] { return state("/osascript").value("open", false); }, 30000));

    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        // Objects released with deleteLater go when their DeferredDelete event is delivered.
        // Sending those events here makes sure the closed dialog's objects are really destroyed
        // during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return showing.isReady() && !model && !w.item(install);
    }));
    // Closing the dialog is not an approval: the prompt is still open and the app must keep
    // running.
    EXPECT_EQ(exits, 0);

    set("/osascript/answer", "authorize");
    // The model no longer exists at this point, so the exit has to be started by something that
    // outlives the dialog.
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 30000));
    EXPECT_EQ(m_service.installer().lastResult(), MacOSUpdateResult::success);
    EXPECT_TRUE(m_flag.isSet());
    // The script swaps the bundle once it runs; nothing of it is left running.
    const QString marker = Paths::appSupportDir() + QStringLiteral("/macos_pending_update.json");
    // No sleeper was started, so the parent pid is that of an ended process and the script goes
    // straight to the swap. Waiting for it keeps it from running on into the teardown.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker) && helperDirs().isEmpty(); }, 20000));
    EXPECT_EQ(Json::parse(readFile(marker).toStdString())["status"], "ok");
}
