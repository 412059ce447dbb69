// Profiles added by URL: downloaded from a local server, checked by the
// stand-in core, written over "<id>.yaml" in one atomic replace. The header
// parsers, the failure table, the size cap and time bound, the writer lane and
// what the logs may show of a URL.

#include "config/profile_download.h"

#include "config/user_agent.h"
#include "core/core_client.h"
#include "core/core_client_validator.h"
#include "core/core_invoke_health.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "l10n/localized_texts.h"
#include "models/state/settings_providers.h"
#include "models/records/vault_outcomes.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/profile_files.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/local_http_server.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bw {
namespace {

using test::Caught;
using test::HttpRoute;
using test::caughtFailureOf;
using test::runTask;
using test::waitUntil;

const QByteArray kDocument = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

// A file that cannot be opened reads as empty. That is enough here, since the contents the tests
// expect are not empty.
QByteArray readDownloadedFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString failureText(const Caught &caught)
{
    return caught.error ? exceptionText(caught.error) : QString();
}

// Copies the failure into the caller's holder and returns a pointer to it, so it can still be read
// after the catch block has ended. Null means that there was no failure or one of another type;
// failureText() then tells which.
template <class E>
const E *failureAs(const Caught &caught, std::optional<E> &holder)
{
    try {
        if (caught.error)
            std::rethrow_exception(caught.error);
    } catch (const E &e) {
        holder.emplace(e);
        return &*holder;
    } catch (...) {
    }
    return nullptr;
}

TEST(ProfileDownloadHeaders, SubscriptionUserinfo)
{
    struct Case
    {
        std::optional<QString> header;
        // No value means that the header must be refused.
        std::optional<SubscriptionInfo> expected;
    };
    // A missing header gives all zeros, while an empty one is an error. A repeated name takes its
    // last value, so "upload=1; upload=7" gives 7. Names are matched by case: "Download=3" is
    // passed over like any unknown name. A trailing semicolon leaves an empty piece that has no
    // "=" and fails. 99999999999999999999 does not fit in 64 bits and is refused, not clipped.
    const Case cases[] = {
        {std::nullopt, SubscriptionInfo{}},
        {QStringLiteral("upload=1; download=2; total=3; expire=4"), SubscriptionInfo{1, 2, 3, 4}},
        {QStringLiteral("upload=5;total=9"), SubscriptionInfo{5, 0, 9, 0}},
        {QStringLiteral("upload=1; upload=7; Download=3; other=8"), SubscriptionInfo{7, 0, 0, 0}},
        {QStringLiteral("upload=1; download=2;"), std::nullopt},
        {QStringLiteral("upload=1; download"), std::nullopt},
        {QStringLiteral("upload=1; download=lots"), std::nullopt},
        {QStringLiteral("upload=99999999999999999999"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.value_or(QStringLiteral("<none>")).toStdString());
        const Expected<SubscriptionInfo, QString> parsed = parseSubscriptionUserinfo(c.header);
        ASSERT_EQ(parsed.hasValue(), c.expected.has_value());
        if (c.expected)
            EXPECT_EQ(parsed.value(), *c.expected);
    }
}

TEST(ProfileDownloadHeaders, ContentDispositionFileName)
{
    struct Case
    {
        std::optional<QString> header;
        std::optional<QString> expected;
    };
    // A well-formed "filename*" wins even when it comes after a plain "filename". In it %20
    // becomes a space but "+" stays a plus, since this is not form encoding. A "filename*" without
    // its apostrophes falls back to the plain name. The parameter name is matched without regard
    // to case, and a backslash in a quoted name escapes the next character.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("attachment; filename*=UTF-8''%E9%85%8D%E7%BD%AE.yaml"), QString::fromUtf8("配置.yaml")},
        {QStringLiteral("attachment; filename=\"my profile.yaml\""), QStringLiteral("my profile.yaml")},
        {QStringLiteral("attachment; filename=plain.yaml; filename*=UTF-8''a+b%20c.yaml"), QStringLiteral("a+b c.yaml")},
        {QStringLiteral("attachment; FileName=\"x\\\"y.yaml\""), QStringLiteral("x\"y.yaml")},
        {QStringLiteral("attachment; filename*=no-apostrophes; filename=fallback.yaml"), QStringLiteral("fallback.yaml")},
        {QStringLiteral("inline"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(parseContentDispositionFileName(c.header), c.expected);
    }
}

TEST(ProfileDownloadHeaders, UrlsInTextsShowSchemeAndHostOnly)
{
    // The user, password, path, query and fragment all go. The port stays, because it belongs to
    // the address of the server.
    EXPECT_EQ(redactedUrl(QUrl(QStringLiteral("https://user:pw@sub.example.com:8443/api/v1/sub?token=abc#x"))),
              QStringLiteral("https://sub.example.com:8443"));
    // In running text the URL ends at the first space, so the words after it are kept.
    EXPECT_EQ(redactUrlsIn(QStringLiteral("Error transferring https://h.example/p/SECRET?token=abc - server replied: "
                                          "Not Found")),
              QStringLiteral("Error transferring https://h.example - server replied: Not Found"));
}

// A client that answers with whatever headers the test gives, repeats
// included, which the platform client would join into one.
class CannedClient final : public ProfileHttpClient
{
public:
    // Ignores the URL and the limits. The response is a member and is copied out, so it stays in
    // place until the test changes it.
    QCoro::Task<ProfileHttpResponse> get(QUrl, ProfileHttpLimits) override { co_return response; }
    ProfileHttpResponse response;
};

class ProfileDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("run"))));
        // The XDG rules want the runtime directory to be open to its owner alone, so the
        // permissions are set before the variable points at it.
        QFile::setPermissions(root.file(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", root.file(QStringLiteral("run")).toLocal8Bit());
        // Comes after the variable has changed, so that the managed temporary directory is worked
        // out anew under this test's root.
        resetManagedTempForTesting();
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        // The core connects to this socket when it is launched, so the link must be listening
        // first.
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isListening(); }));
        client = std::make_unique<CoreClient>(*ipc);
        validator = std::make_unique<CoreClientValidator>(*client);
        // Held in an optional because the validator it points at cannot exist until the connection
        // does. TearDown empties it before it destroys the validator.
        useValidator.emplace(installedCoreValidator(), validator.get());
        launcher = std::make_unique<CoreLauncher>(*ipc);
        ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
        profile.id = 4242;
        // The path and the token are markers that logsShowUrlSecrets() searches the captured log
        // for. Changing them here means changing them there.
        profile.url = server.url(QStringLiteral("/sub/SECRET-PATH?token=hunter2"));
    }
    void TearDown() override
    {
        // The reverse of SetUp: first the override that points at the validator, then the objects
        // built on the client and the connection, and the connection itself last.
        useValidator.reset();
        launcher.reset();
        validator.reset();
        client.reset();
        ipc.reset();
        qunsetenv(kCorePathEnvironmentVariable);
        qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
        // The next test must not go on using a temporary directory under this root, which is
        // removed with the fixture.
        resetManagedTempForTesting();
    }

    // The route is set without the query that the profile's URL carries.
    void serve(HttpRoute route) { server.setRoute(QStringLiteral("/sub/SECRET-PATH"), std::move(route)); }
    // Hands back the failure as a value and drops the updated profile. Tests that need the profile
    // run a coroutine of their own that stores it.
    Caught fetch(Profile p) { return runTask(caughtFailureOf(fetchProfileFromUrl(std::move(p))), 20000); }
    QString yamlPath() const { return profileYamlPath(profile.id); }
    // Hidden files are listed too, so an empty list means that no file with this prefix was left
    // behind, whether or not its name starts with a dot.
    QStringList managedTempFiles() const
    {
        return QDir(managedTempRoot()).entryList({QStringLiteral("clash_*")}, QDir::Files | QDir::Hidden);
    }
    bool logsShowUrlSecrets() const
    {
        for (const QString &line : log.lines)
            if (line.contains(QStringLiteral("SECRET-PATH")) || line.contains(QStringLiteral("hunter2")))
                return true;
        return false;
    }

    test::TempAppRoot root;
    test::LogCapture log;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::MemoryCredentialStore secrets;
    const ScopedOverride<CredentialStore *> useSecrets{installedCredentialStore(), &secrets};
    QByteArray savedRuntimeDir;
    ProviderContainer container;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreClientValidator> validator;
    std::optional<ScopedOverride<CoreValidator *>> useValidator;
    std::unique_ptr<CoreLauncher> launcher;
    test::LocalHttpServer server;
    Profile profile;
};

TEST_F(ProfileDownload, HeadersAndLabels)
{
    struct Case
    {
        const char *name;
        QString label;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QString expectedLabel;
        // No value means that the whole download must fail.
        std::optional<SubscriptionInfo> expectedInfo;
    };
    // A label that is set wins over the file name in the header. A blank one, even if it is only
    // spaces, takes the file name with the spaces around it cut off, and without a file name it
    // takes the profile's id, "4242". Without a userinfo header the download still succeeds and
    // the figures are zeros.
    const Case cases[] = {
        {"label kept, all four figures", QStringLiteral("Mine"),
         {{"Subscription-Userinfo", "upload=1; download=2; total=3; expire=1767225600"},
          {"Content-Disposition", "attachment; filename=other.yaml"}},
         QStringLiteral("Mine"), SubscriptionInfo{1, 2, 3, 1767225600}},
        {"blank label takes the encoded file name", QStringLiteral("  "),
         {{"content-disposition", "attachment; filename*=UTF-8''%E9%85%8D%E7%BD%AE.yaml"},
          {"subscription-userinfo", "upload=5; total=9"}},
         QString::fromUtf8("配置.yaml"), SubscriptionInfo{5, 0, 9, 0}},
        {"quoted file name", QString(), {{"Content-Disposition", "attachment; filename=\" spaced.yaml \""}},
         QStringLiteral("spaced.yaml"), SubscriptionInfo{}},
        {"no file name: the id", QString(), {}, QStringLiteral("4242"), SubscriptionInfo{}},
        {"trailing semicolon fails", QStringLiteral("Mine"), {{"subscription-userinfo", "upload=1; download=2;"}},
         QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one profile. A file left by an earlier row would spoil the check that a
        // bad header writes nothing.
        QFile::remove(yamlPath());
        HttpRoute route;
        route.headers = c.headers;
        route.body = kDocument;
        serve(route);
        Profile p = profile;
        p.label = c.label;
        std::optional<Profile> updated;
        // The lambda has no captures: the profile lives in the coroutine frame, and the result
        // goes out through a reference to a local that outlasts the run. It is set only when the
        // download succeeds.
        const Caught caught = runTask(caughtFailureOf([](Profile p, std::optional<Profile> &out) -> QCoro::Task<void> {
            out = co_await fetchProfileFromUrl(std::move(p));
        }(p, updated)), 20000);
        if (!c.expectedInfo) {
            EXPECT_TRUE(caught.error);
            EXPECT_FALSE(QFileInfo::exists(yamlPath())) << "a bad header fails before anything is written";
            continue;
        }
        ASSERT_FALSE(caught.error) << failureText(caught).toStdString();
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->label, c.expectedLabel);
        EXPECT_EQ(updated->subscriptionInfo, c.expectedInfo);
    }
    EXPECT_FALSE(logsShowUrlSecrets());
}

TEST_F(ProfileDownload, RepeatedHeadersFailBeforeValidation)
{
    CannedClient canned;
    const ScopedOverride<ProfileHttpClient *> useCanned{installedProfileHttpClient(), &canned};
    for (const QByteArray &name : {QByteArray("subscription-userinfo"), QByteArray("content-disposition")}) {
        SCOPED_TRACE(name.toStdString());
        canned.response.statusCode = 200;
        canned.response.body = kDocument;
        // The two names differ in case alone and must count as the same header. "upload=1" would
        // be a valid userinfo by itself, so for that header the repetition is what fails.
        canned.response.headers = {{name, "upload=1"}, {name.toUpper(), "upload=2"}};
        const Caught caught = fetch(profile);
        EXPECT_TRUE(failureText(caught).contains(QStringLiteral("occurs more than once")));
        EXPECT_FALSE(QFileInfo::exists(yamlPath()));
        // No temporary file either: the headers are refused before the body is written out for the
        // core to check.
        EXPECT_TRUE(managedTempFiles().isEmpty());
    }
}

TEST_F(ProfileDownload, ErrorStatusesGiveTheNetworkExceptionText)
{
    for (const int status : {404, 503}) {
        SCOPED_TRACE(status);
        HttpRoute route;
        route.status = status;
        route.body = "nope";
        serve(route);
        const Caught caught = fetch(profile);
        std::optional<ProfileDownloadError> error;
        ASSERT_TRUE(failureAs(caught, error)) << failureText(caught).toStdString();
        // Both statuses give the same localized text, and the body the server sent with them does
        // not reach the message.
        EXPECT_EQ(error->message, LocalizedTexts().text(QStringLiteral("networkException")));
    }
    // One log line for each of the two statuses.
    EXPECT_EQ(log.count(QStringLiteral("getFileResponseForUrl error ")), 2);
    EXPECT_FALSE(logsShowUrlSecrets());
    EXPECT_FALSE(QFileInfo::exists(yamlPath()));
}

TEST_F(ProfileDownload, ARefusedConnectionIsPassedOnWithTheHostOnly)
{
    // A port nothing listens on, so the connection is refused without needing any outside host.
    const quint16 closedPort = test::unusedLoopbackPort();
    Profile p = profile;
    p.url = QStringLiteral("http://127.0.0.1:%1/sub/SECRET-PATH?token=hunter2").arg(closedPort);
    const Caught caught = fetch(p);
    std::optional<HttpClientFailure> failure;
    ASSERT_TRUE(failureAs(caught, failure)) << failureText(caught).toStdString();
    // The client's own failure comes through here, unlike an error status, which is turned into a
    // ProfileDownloadError.
    EXPECT_EQ(failure->kind, HttpClientFailureKind::connectionError);
    EXPECT_TRUE(failure->message.contains(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    EXPECT_FALSE(failure->message.contains(QStringLiteral("SECRET-PATH")));
    EXPECT_FALSE(logsShowUrlSecrets());
}

TEST_F(ProfileDownload, AnInvalidDocumentGivesTheCoresMessageAndLeavesNoTemporaryFile)
{
    HttpRoute route;
    // The bracket is never closed, so this is not valid YAML. The server still answers normally,
    // which leaves the core's check as the step that fails.
    route.body = "proxies: [unclosed\n";
    serve(route);
    const Caught caught = fetch(profile);
    std::optional<ProfileDownloadError> error;
    ASSERT_TRUE(failureAs(caught, error)) << failureText(caught).toStdString();
    // The wording is the core's own, so the test asks only that there is some.
    EXPECT_FALSE(error->message.isEmpty());
    EXPECT_TRUE(managedTempFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(yamlPath()));
}

TEST_F(ProfileDownload, AValidDocumentLandsPrivatelyAndAFailedReplaceKeepsTheOldFile)
{
    HttpRoute route;
    route.body = kDocument;
    serve(route);
    std::optional<Profile> updated;
    const Caught caught = runTask(caughtFailureOf([](Profile p, std::optional<Profile> &out) -> QCoro::Task<void> {
        out = co_await fetchProfileFromUrl(std::move(p));
    }(profile, updated)), 20000);
    ASSERT_FALSE(caught.error) << failureText(caught).toStdString();
    EXPECT_TRUE(updated->lastUpdateDate.has_value());
    EXPECT_EQ(readDownloadedFile(yamlPath()), kDocument);
    struct stat st{};
    // lstat looks at the entry itself and does not follow a link, so the mode belongs to the file
    // that was written. Masking with 0777 leaves out the bits for the file type.
    ASSERT_EQ(::lstat(QFile::encodeName(yamlPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(QFile::encodeName(profilesDirPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(managedTempFiles().isEmpty());

    // The next update stops just before its rename, as a crash would.
    route.body = "proxies: []\nrules:\n  - MATCH,REJECT\n";
    serve(route);
    // The hook is called at the steps of a write, and returning false stops it there. Here that is
    // after the temporary file is complete and before it takes the place of the old one.
    const ScopedOverride<ProfileWriteCrashHook> crash{profileWriteCrashHook(),
                                                      [](ProfileWriteStep step, const QString &) {
                                                          return step != ProfileWriteStep::tempWritten;
                                                      }};
    EXPECT_TRUE(fetch(profile).error);
    // The old document is still whole, because the new one goes to a file of its own first and
    // reaches this name only by the rename.
    EXPECT_EQ(readDownloadedFile(yamlPath()), kDocument);
    EXPECT_TRUE(managedTempFiles().isEmpty());
}

TEST_F(ProfileDownload, ALinkInPlaceOfTheProfileFileIsReplacedNotFollowed)
{
    const QString outside = root.file(QStringLiteral("outside.yaml"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not yours");
    }
    ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
    // The profile's name now leads to a file elsewhere. Opening the name for writing would
    // overwrite that file, while a rename replaces the link itself.
    ASSERT_TRUE(QFile::link(outside, yamlPath()));
    HttpRoute route;
    route.body = kDocument;
    serve(route);
    ASSERT_FALSE(fetch(profile).error);
    EXPECT_EQ(readDownloadedFile(outside), QByteArray("not yours"));
    EXPECT_FALSE(QFileInfo(yamlPath()).isSymLink());
    EXPECT_EQ(readDownloadedFile(yamlPath()), kDocument);
}

TEST_F(ProfileDownload, ASecondUpdateWhileTheFirstWritesIsBusy)
{
    HttpRoute route;
    route.body = kDocument;
    serve(route);
    // One semaphore tells the test that the write has reached the hook, and the other keeps it
    // there until the test has seen the second call fail. The hook must run on another thread than
    // the test, which goes on while the hook blocks.
    QSemaphore entered;
    QSemaphore release;
    const ScopedOverride<ProfileWriteCrashHook> hold{profileWriteCrashHook(),
                                                     [&](ProfileWriteStep step, const QString &) {
                                                         if (step == ProfileWriteStep::tempWritten) {
                                                             entered.release();
                                                             release.acquire();
                                                         }
                                                         return true;
                                                     }};
    bool firstDone = false;
    Caught first;
    auto running = [](Profile p, Caught &out, bool &done) -> QCoro::Task<void> {
        out = co_await caughtFailureOf(fetchProfileFromUrl(std::move(p)));
        done = true;
    }(profile, first, firstDone);
    // The first download now holds the writer lane, with its temporary file written and the rename
    // still to come.
    ASSERT_TRUE(waitUntil([&] { return entered.available() > 0; }, 20000));

    // The second call has to fail at once. The first is not released until further down, so a call
    // that waited its turn would not come back.
    const Caught second = runTask(caughtFailureOf(validateConfigInManagedTemp(profile, "proxies: []\n")), 20000);
    std::optional<LegacyPlaintextIoBusyException> busy;
    ASSERT_TRUE(failureAs(second, busy)) << failureText(second).toStdString();
    EXPECT_EQ(busy->scope, QStringLiteral("profile-writer"));
    EXPECT_EQ(busy->profileId, profile.id);

    // The refused call must not have disturbed the first, which now finishes and stores its
    // document.
    release.release();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }, 20000));
    EXPECT_FALSE(first.error) << failureText(first).toStdString();
    EXPECT_EQ(readDownloadedFile(yamlPath()), kDocument);
    EXPECT_TRUE(managedTempFiles().isEmpty());
}

TEST_F(ProfileDownload, DownloadIfMissingFetchesOnlyAMissingFileWithAUrl)
{
    HttpRoute route;
    route.body = kDocument;
    serve(route);
    Profile withoutUrl = profile;
    withoutUrl.url.clear();
    // A file is missing here too, but with no URL there is nothing to fetch, and the server must
    // not be asked.
    EXPECT_FALSE(runTask(downloadProfileIfMissing(withoutUrl), 20000));
    EXPECT_TRUE(server.requests().isEmpty());

    const std::optional<Profile> fetched = runTask(downloadProfileIfMissing(profile), 20000);
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->lastUpdateDate.has_value());
    EXPECT_EQ(readDownloadedFile(yamlPath()), kDocument);
    EXPECT_EQ(server.requests().size(), 1);

    // The file exists now, so nothing is returned and the request count stays at 1.
    EXPECT_FALSE(runTask(downloadProfileIfMissing(profile), 20000));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ProfileDownload, TheRequestCarriesTheEffectiveUserAgent)
{
    HttpRoute route;
    route.body = kDocument;
    serve(route);
    ASSERT_FALSE(fetch(profile).error);
    // The client in use here was given no settings by the test, so the default user agent is sent.
    EXPECT_EQ(server.lastUserAgent(), defaultUserAgent().toUtf8());

    ClashConfig config;
    config.globalUa = QStringLiteral("custom-agent/1.0");
    container.set(patchClashConfigProvider, config);
    // This client is given the container and takes the user agent from the settings held there, so
    // the value set above replaces the default.
    QtProfileHttpClient withSettings(&container);
    const ScopedOverride<ProfileHttpClient *> useSettings{installedProfileHttpClient(), &withSettings};
    ASSERT_FALSE(fetch(profile).error);
    EXPECT_EQ(server.lastUserAgent(), QByteArray("custom-agent/1.0"));
}

TEST_F(ProfileDownload, AnOversizeBodyIsRefusedAndWritesNothing)
{
    // One byte over the cap, the smallest size that must be refused.
    const QByteArray big(kHandoffMaxRawBytes + 1, 'x');
    HttpRoute declared;
    declared.body = kDocument;
    // The body is small but its stated length is over the cap, so the refusal has to come from the
    // header alone.
    declared.declaredLength = kHandoffMaxRawBytes + 1;
    HttpRoute streamed;
    streamed.body = big;
    // The end of this body is marked by closing the connection and no length is given. The client
    // must count what arrives and stop once it passes the cap.
    streamed.closeDelimited = true;
    for (const HttpRoute &route : {declared, streamed}) {
        SCOPED_TRACE(route.closeDelimited ? "streamed" : "declared");
        serve(route);
        const Caught caught = fetch(profile);
        std::optional<ProfileBodyTooLarge> tooLarge;
        ASSERT_TRUE(failureAs(caught, tooLarge)) << failureText(caught).toStdString();
        // The flag on the error tells the two ways apart: true for a stated length, false for a
        // count of received bytes.
        EXPECT_EQ(tooLarge->declared, !route.closeDelimited);
        EXPECT_TRUE(failureText(caught).contains(QStringLiteral("16777216 bytes")));
        EXPECT_FALSE(QFileInfo::exists(yamlPath()));
        EXPECT_TRUE(managedTempFiles().isEmpty());
    }
}

TEST_F(ProfileDownload, AStalledServerFailsWithinTheBound)
{
    HttpRoute route;
    route.stall = true;
    serve(route);
    // Installed after SetUp has launched and connected the core, so those steps ran on real time
    // and only the download depends on this clock.
    test::ScopedFakeClock fake;
    bool done = false;
    Caught caught;
    auto running = [](Profile p, Caught &out, bool &finished) -> QCoro::Task<void> {
        out = co_await caughtFailureOf(fetchProfileFromUrl(std::move(p)));
        finished = true;
    }(profile, caught, done);
    // The request has to have arrived before the clock moves, so that the wait being measured is
    // the one for the answer.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    // One millisecond short of the limit the download must still be running, and the next
    // millisecond must end it. Together the two steps pin the bound exactly.
    fake->advance(kProfileDownloadTimeoutMs - 1);
    // Lets a timer that is already due run, since otherwise the check that follows would pass
    // without proving anything.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    fake->advance(1);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    std::optional<HttpClientFailure> failure;
    ASSERT_TRUE(failureAs(caught, failure)) << failureText(caught).toStdString();
    // Either kind of time-out is accepted, as the test is about the moment of failure and not
    // about which phase is blamed.
    EXPECT_TRUE(failure->kind == HttpClientFailureKind::receiveTimeout ||
                failure->kind == HttpClientFailureKind::connectionTimeout);
    EXPECT_FALSE(logsShowUrlSecrets());
    EXPECT_FALSE(QFileInfo::exists(yamlPath()));
}

// A large profile on a slow line outlasts the 30 s limit while its body keeps
// coming; a drip ends at the limit as a receive time-out.
TEST(ProfileDownloadLine, ASlowLineBringsTheProfileWhileADripEndsAtTheLimit)
{
    // About 320 KiB, nearly all of it one YAML comment. At 8 KiB a second it takes some 40
    // seconds, well past the 30 second limit, while a byte a second would take days.
    const QByteArray big = kDocument + "# " + QByteArray(320 * 1024, 'x') + "\n";
    struct Row
    {
        const char *name;
        double bytesPerSecond;
        bool arrives;
    };
    const Row rows[] = {
        {"8 KiB/s, 40 s", 8 * 1024, true},
        {"a byte a second", 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A row gets its own clock and server, so time spent in one does not count in the next.
        test::ScopedFakeClock fake;
        test::LocalHttpServer server;
        HttpRoute route;
        route.body = big;
        route.bytesPerSecond = row.bytesPerSecond;
        server.setRoute(QStringLiteral("/sub"), route);
        const qint64 started = fake->monotonicMs();
        std::optional<ProfileHttpResponse> response;
        auto download = [](QString url, std::optional<ProfileHttpResponse> &out) -> QCoro::Task<void> {
            out = co_await getFileResponseForUrl(std::move(url));
        };
        QCoro::Task<Caught> running = caughtFailureOf(download(server.url(QStringLiteral("/sub")), response));
        // The connection is made in Qt's own thread: until the server has the
        // request, an idle loop does not mean the clock may move.
        ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
        // Moves the fake clock while the event loop is quiet, so 40 seconds of slow transfer pass
        // without being waited for in real time.
        const Caught caught = test::runTaskWhenQuiet(*fake, std::move(running), 30, 60000);
        const qint64 took = fake->monotonicMs() - started;
        if (row.arrives) {
            ASSERT_FALSE(caught.error) << failureText(caught).toStdString() << " after " << took << " ms";
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body, big);
            // Longer than the limit and still a success: a body that keeps coming at a fair rate
            // is not cut off by the total time alone.
            EXPECT_GT(took, kProfileDownloadTimeoutMs);
            continue;
        }
        std::optional<HttpClientFailure> failure;
        ASSERT_TRUE(failureAs(caught, failure)) << failureText(caught).toStdString();
        EXPECT_EQ(failure->kind, HttpClientFailureKind::receiveTimeout);
        // Bytes kept trickling in up to the end, so a limit that started again with every byte
        // would not have fired. The drip is cut off exactly at the bound.
        EXPECT_EQ(took, kProfileDownloadTimeoutMs);
    }
}

} // namespace
} // namespace bw
