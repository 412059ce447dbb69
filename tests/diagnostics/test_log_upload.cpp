/*
 * Runs the diagnostics uploader against scripted sources and checks what would be sent: log text,
 * JSON envelope, masking of secrets and the text returned on failure. Rig supplies the uploader's
 * callbacks, which read its fields when called and append outgoing requests to a list, so a test
 * sets fields, runs a task to its end and inspects the posts. Two further tests pass a handoff
 * store and in-memory preferences to readHandoffRecordForBundle, first with nothing loaded, then
 * after a settlement was recorded. Key order counts too, because keys are compared as lists and
 * documents as dumped text.
 */
#include "diagnostics/log_upload.h"
#include "platform/gzip.h"
#include "platform/preferences.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/handoff_record.h"
#include "system_proxy/update_handoff_store.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

// The raw id must not appear in an upload; the signed-in test looks for the 16 hex digits derived
// from it instead.
const QString kInstallationId = QStringLiteral("3f1c9a7e-INSTALL-5b2d");
// Odd enough that a plain substring search cannot hit it by chance. It is logged as a token value,
// so finding it in the output means that masking failed.
const char *kMarker = "MARKER7Q4Z";
// Carries its secret in the query string. The rig puts it in the snapshot and the tests put it in
// a log line and a report, so URL masking is exercised on each of those routes.
const char *kSubscription = "https://sub.example.net/api/v1/client/subscribe?token=SUBSECRET991";

// One request as the uploader handed it over, kept by value so that it can be inspected after the
// task has finished.
struct Post
{
    QString path;
    Json body;
    bool withAuth = false;
};

// Scripted world around an uploader. The lambdas from sources() hold a pointer to this object, so
// the rig must outlive the uploader and must not be moved or copied in between. In return, a field
// changed after the uploader was built still takes effect on its next call.
struct Rig
{
    QList<Post> posts;
    qint64 generation = 4;
    ApiEnvelope<Json> reply;
    bool throwOnPost = false;
    // Runs inside the snapshot step, between the start of an upload and its post. A test uses it
    // to change state midway.
    std::function<void()> duringBuild = [] {};
    RuntimeCapture capture{QStringLiteral("global"), std::nullopt, true, false, QStringLiteral("gvisor"),
                           QStringLiteral("utun9")};
    int captures = 0;
    // 4 + 56 + 4 = 64 characters, with distinct ends so that a mask showing the first and last
    // four can be recognised.
    std::optional<QString> fingerprint = QStringLiteral("abcd") + QString(56, u'0') + QStringLiteral("wxyz");
    bool fingerprintThrows = false;

    UploadSources sources()
    {
        UploadSources s;
        // Counts its calls so that a test can prove the configured state is read once per upload.
        s.capture = [this] {
            ++captures;
            return capture;
        };
        // Echoes the capture it is given rather than reading the rig's own, so the mode in the
        // envelope shows which reading the uploader passed on.
        s.runtimeSnapshot = [this](RuntimeCapture c) -> QCoro::Task<Json> {
            duringBuild();
            co_return Json{{"mode", toStd(c.mode.value_or(QStringLiteral("?")))},
                           {"tun_configured", c.tunConfigured.value_or(false)},
                           {"profile_url", kSubscription}};
        };
        s.reportSection = []() -> QCoro::Task<Json> { co_return Json{{"pending", true}, {"reason", "none yet"}}; };
        s.installationId = []() -> QCoro::Task<std::optional<QString>> { co_return kInstallationId; };
        s.fingerprint = [this]() -> QCoro::Task<std::optional<QString>> {
            if (fingerprintThrows)
                throw std::runtime_error("keychain locked");
            co_return fingerprint;
        };
        s.coreIpc = [] { return QStringLiteral("no events"); };
        s.runtimeLog = [] { return QString(); };
        s.authGeneration = [this] { return generation; };
        s.accountId = [] { return std::optional<qint64>(12); };
        // Writes into the snapshot by reference instead of returning a value, so the key lands
        // wherever the snapshot has got to by then. That is why traffic_sample comes last in the
        // expected key list.
        s.trafficSample = [](Json &snapshot, const Json &, qint64, qint64) -> QCoro::Task<> {
            snapshot["traffic_sample"] = Json{{"status", "empty"}};
            co_return;
        };
        s.handoff = [] { return Json{{"schema_version", 1}, {"status", "absent"}}; };
        s.post = [this](QString path, Json body, bool withAuth) -> QCoro::Task<ApiEnvelope<Json>> {
            // Recorded before the throw below, so a request that fails in transit still counts as
            // an attempt.
            posts.append(Post{path, body, withAuth});
            if (throwOnPost)
                throw std::runtime_error("socket closed");
            co_return reply;
        };
        return s;
    }
};

// Success is code 0. The other fields keep their defaults, so a test that wants a failure sets
// code and message itself.
ApiEnvelope<Json> okReply(Json data)
{
    ApiEnvelope<Json> e;
    e.code = 0;
    e.data = std::move(data);
    return e;
}

// Returns the keys in iteration order. The callers expect insertion order, for example
// schema_version before diagnostic_report, so the order checks would break with a Json type that
// sorts its keys.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(fromStd(it.key()));
    return keys;
}

// Undoes the packing of log_data: base64 first, then gzip, then UTF-8. Searching the envelope
// alone would miss a secret in the log, because the packed form hides it.
QString logText(const Json &envelope)
{
    const QByteArray gz = QByteArray::fromBase64(QByteArray::fromStdString(envelope["log_data"].get<std::string>()));
    return QString::fromUtf8(*gzipDecompress(gz));
}

} // namespace

TEST(LogBundleText, HeaderLinesComeInOrderAndEntriesFollowTheMarker)
{
    LogBundleHeader h{QStringLiteral("2026-01-02T03:04:05"), QStringLiteral("14.2"), QStringLiteral("1.4.0+140"),
                      QStringLiteral("brindlewave"), QStringLiteral("abc1234"), QStringLiteral("App-InstallationId: unknown"),
                      {QStringLiteral("Client-Configured-Mode: unknown (tun=unknown)")}, QStringLiteral("no events")};
    // The blank line at the end closes the header, and both texts below start with this same
    // block. An empty runtime log drops its whole section, while the in-memory section stays even
    // with 0 entries.
    const QString head = QStringLiteral("=== Vornell Diagnostic Log Bundle v2 ===\n"
                                        "Upload-Time: 2026-01-02T03:04:05\n"
                                        "Platform: macos 14.2\n"
                                        "App-Version: 1.4.0+140\n"
                                        "App-Brand: brindlewave\n"
                                        "App-CommitHash: abc1234\n"
                                        "App-InstallationId: unknown\n"
                                        "Client-Configured-Mode: unknown (tun=unknown)\n"
                                        "Core-IPC-Snapshot: no events\n"
                                        "\n");
    EXPECT_EQ(buildLogBundleText(h, QString(), {}), head + QStringLiteral("=== In-Memory Logs (last 0 entries) ===\n"));

    // The first entry has no time, which must print as --:--:-- rather than leave a gap. The count
    // in the section title follows the list, here 2.
    const QList<Log> logs{{LogLevel::warning, QStringLiteral("[APP] late"), QString()},
                          {LogLevel::info, QStringLiteral("[APP] ok"), QStringLiteral("2026-01-02 03:04:05")}};
    EXPECT_EQ(buildLogBundleText(h, QStringLiteral("old line\nnew line"), logs),
              head + QStringLiteral("=== RuntimeLogStore Snapshot (cross-session) ===\nold line\nnew line\n\n"
                                    "=== In-Memory Logs (last 2 entries) ===\n"
                                    "--:--:-- [warning] [APP] late\n"
                                    "2026-01-02 03:04:05 [info] [APP] ok\n"));
}

TEST(LogUpload, ASignedInUploadSendsTheEnvelopeInOrderWithNoSecretInIt)
{
    Rig rig;
    rig.reply = okReply(Json{{"log_id", "LOG-20260102-ABCD"}});
    DiagnosticsUploader uploader(rig.sources());
    // Two ways for a secret to reach the log: as a token= pair and inside a subscription URL.
    const QList<Log> logs{{LogLevel::info, QStringLiteral("refresh ok token=%1").arg(QLatin1String(kMarker)),
                           QStringLiteral("2026-01-02 03:04:05")},
                          {LogLevel::info, QStringLiteral("profile from %1").arg(QLatin1String(kSubscription)), {}}};

    EXPECT_EQ(runTask(uploader.uploadLogsSafe(logs)), QStringLiteral("LOG-20260102-ABCD"));
    ASSERT_EQ(rig.posts.size(), 1);
    const Post &post = rig.posts.first();
    EXPECT_EQ(post.path, QStringLiteral("/client-api/v1/support/upload-log"));
    EXPECT_TRUE(post.withAuth);
    // Compared as a list, so a missing, extra or reordered top-level key fails here.
    EXPECT_EQ(keysOf(post.body), (QStringList{QStringLiteral("schema_version"), QStringLiteral("snapshot"),
                                              QStringLiteral("diagnostic_report"), QStringLiteral("log_data"),
                                              QStringLiteral("content_encoding")}));
    EXPECT_EQ(post.body["snapshot"]["traffic_sample"]["status"], "empty");
    EXPECT_EQ(post.body["snapshot"]["macos_update_handoff"]["status"], "absent");

    // One reading of the configured state feeds the snapshot and the header.
    const QString text = logText(post.body);
    // The count carries the proof. A second reading would return the same values from this rig, so
    // comparing the two places alone would not reveal it.
    EXPECT_EQ(rig.captures, 1);
    EXPECT_EQ(post.body["snapshot"]["mode"], "global");
    EXPECT_EQ(post.body["snapshot"]["tun_configured"], true);
    EXPECT_TRUE(text.contains(QStringLiteral("\nClient-Configured-Mode: global (tun=true)\n"))) << text.toStdString();
    // Unpacked log and dumped envelope are joined so that one search covers both forms. The
    // snapshot's profile_url is in the dump, the logged copy of it in the text.
    const QString everything = text + fromStd(post.body.dump());
    for (const QString &secret : {QString::fromLatin1(kMarker), QStringLiteral("SUBSECRET991"), kInstallationId}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(everything.contains(secret));
    }
    // Multiline mode lets ^ and $ match at each line of the log; without it the pattern would have
    // to match the whole text.
    const QRegularExpression supportId(QStringLiteral("^App-InstallationId: ([0-9a-f]{16})$"),
                                       QRegularExpression::MultilineOption);
    const auto match = supportId.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1), supportInstallationId(kInstallationId));
    // One added character must change the result, which rules out a constant or an id cut from the
    // start of the input.
    EXPECT_NE(supportInstallationId(kInstallationId), supportInstallationId(kInstallationId + QLatin1Char('x')));
}

TEST(LogUpload, TheSnapshotShowsTheFingerprintMaskedAfterThePackageKeys)
{
    // Eight characters is the shortest fingerprint shown: abcdwxyz gives abcd****wxyz, while the
    // seven of abcdxyz give no key at all. A missing value and a throwing source also leave the
    // key out, and the bundle is still built.
    const struct
    {
        std::optional<QString> stored;
        bool throws;
        std::optional<std::string> shown;
    } cases[] = {
        {QStringLiteral("abcd") + QString(56, u'0') + QStringLiteral("wxyz"), false, "abcd****wxyz"},
        {QStringLiteral("abcdwxyz"), false, "abcd****wxyz"},
        {QStringLiteral("abcdxyz"), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
        {QStringLiteral("abcdwxyz"), true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(none)")).toStdString());
        Rig rig;
        rig.fingerprint = c.stored;
        rig.fingerprintThrows = c.throws;
        DiagnosticsUploader uploader(rig.sources());
        const Json snapshot = runTask(uploader.buildUploadBundle({})).envelope["snapshot"];
        QStringList keys = keysOf(snapshot);
        // The two package keys are taken out before the comparison, so this test passes whether or
        // not they are present.
        keys.removeAll(QStringLiteral("app_version"));
        keys.removeAll(QStringLiteral("app_build"));
        QStringList expected{QStringLiteral("platform"), QStringLiteral("os_version_raw"), QStringLiteral("collected_at"),
                             QStringLiteral("mode"), QStringLiteral("tun_configured"), QStringLiteral("profile_url"),
                             QStringLiteral("macos_update_handoff"), QStringLiteral("traffic_sample")};
        if (c.shown) {
            // Index 3 falls right after platform, os_version_raw and collected_at, and before
            // mode.
            expected.insert(3, QStringLiteral("fingerprint_masked"));
            EXPECT_EQ(snapshot.value("fingerprint_masked", std::string()), *c.shown);
        }
        EXPECT_EQ(keys.join(u',').toStdString(), expected.join(u',').toStdString());
    }
}

// A member is judged by its name as well as its text: a token needs no
// shape of its own to stay home.
TEST(LogUpload, SecretNamedMembersLeaveMaskedWhateverTheirValue)
{
    // Pairs names that must be masked with lookalikes that must not. Spelling varies between
    // access_token, Client-Secret and apiKey. A number, an array or an object under a secret name
    // is replaced whole by the text, while null stays null. token_type, auth_restore_source and
    // sni_bypass keep their values although parts of their names look sensitive. The detail string
    // has a harmless name, so just the pair inside its text is masked.
    const Json document{
        {"access_token", "xyz"},
        {"items", Json::array({Json{{"id", "proxy"}, {"detail", "refresh_token=rt-1 sent"}, {"ga_code", 482913}}})},
        {"Client-Secret", Json{{"nested", "s"}}},
        {"apiKey", Json::array({"k1"})},
        {"session", nullptr},
        {"fingerprint_masked", "abcd****wxyz"},
        {"auth_restore_source", "prefs"},
        {"token_type", "bearer"},
        {"authentication", Json::array({"alice:hunter2"})},
        {"sni_bypass", 1},
    };
    const Json expected{
        {"access_token", "<redacted>"},
        {"items",
         Json::array({Json{{"id", "proxy"}, {"detail", "refresh_token=<redacted> sent"}, {"ga_code", "<redacted>"}}})},
        {"Client-Secret", "<redacted>"},
        {"apiKey", "<redacted>"},
        {"session", nullptr},
        {"fingerprint_masked", "abcd****wxyz"},
        {"auth_restore_source", "prefs"},
        {"token_type", "bearer"},
        {"authentication", "<redacted>"},
        {"sni_bypass", 1},
    };
    // Comparing dumps also checks that redaction keeps the order of the keys, at the top and
    // inside nested objects.
    EXPECT_EQ(redactJson(document).dump(), expected.dump());

    // The same rule holds for what the upload sends.
    Rig rig;
    rig.reply = okReply(Json{{"report_id", "RPT-1"}});
    DiagnosticsUploader uploader(rig.sources());
    // The value rt-77 has no telling shape, so the member's name has to trigger the mask. Camel
    // case must be recognised as well.
    runTask(uploader.uploadDiagnosticReport(Json{{"summary", "ok"}, {"refreshToken", "rt-77"}}));
    ASSERT_EQ(rig.posts.size(), 1);
    EXPECT_EQ(rig.posts.first().body["refreshToken"], "<redacted>");
}

TEST(LogUpload, EachFailureGivesItsTextAndAnAccountSwitchSendsNothing)
{
    Rig rig;
    // Moves the generation from 4 to 5 while the snapshot is being built. The logs were gathered
    // under the earlier account, so the upload has to stop before the post instead of sending them
    // under the new one.
    rig.duringBuild = [&] { ++rig.generation; };
    DiagnosticsUploader switched(rig.sources());
    EXPECT_EQ(runTask(switched.uploadLogsSafe({})), QStringLiteral("账号已切换，请重新上传"));
    EXPECT_TRUE(rig.posts.isEmpty());

    rig.duringBuild = [] {};
    // A success without a log_id still needs a text for the caller, so a fixed word stands in for
    // it.
    rig.reply = okReply(Json::object());
    DiagnosticsUploader uploader(rig.sources());
    EXPECT_EQ(runTask(uploader.uploadLogsSafe({})), QStringLiteral("未知"));

    // Starts from a fresh envelope so that nothing of the earlier success remains. With a non-zero
    // code, the server's message is passed on unchanged.
    rig.reply = ApiEnvelope<Json>{};
    rig.reply.code = 401;
    rig.reply.message = QStringLiteral("登录已过期");
    EXPECT_EQ(runTask(uploader.uploadLogsSafe({})), QStringLiteral("登录已过期"));

    // The Safe variant turns an exception into text: a fixed prefix followed by what() of the
    // error. The caller therefore needs no handler for a failed post.
    rig.throwOnPost = true;
    EXPECT_EQ(runTask(uploader.uploadLogsSafe({})), QStringLiteral("上传失败: socket closed"));
}

TEST(LogUpload, TheReportAloneGoesWithoutAuthorisation)
{
    Rig rig;
    rig.reply = okReply(Json{{"report_id", "RPT-1"}});
    DiagnosticsUploader uploader(rig.sources());
    // The secret sits in the value of a member with a plain name, so here the URL text has to be
    // recognised.
    const Json report{{"summary", "ok"}, {"url", kSubscription}};
    EXPECT_EQ(runTask(uploader.uploadDiagnosticReport(report)), std::optional<QString>(QStringLiteral("RPT-1")));
    ASSERT_EQ(rig.posts.size(), 1);
    EXPECT_EQ(rig.posts.first().path, QStringLiteral("/client-api/v1/system/diagnostic-report"));
    EXPECT_FALSE(rig.posts.first().withAuth);
    EXPECT_FALSE(fromStd(rig.posts.first().body.dump()).contains(QStringLiteral("SUBSECRET991")));

    // A success without report_id and a thrown error look alike to the caller: both give nullopt,
    // and the exception does not escape.
    rig.reply = okReply(Json{{"other", 1}});
    EXPECT_EQ(runTask(uploader.uploadDiagnosticReport(report)), std::nullopt);
    rig.throwOnPost = true;
    EXPECT_EQ(runTask(uploader.uploadDiagnosticReport(report)), std::nullopt);
}

TEST(LogUpload, AnOversizeEnvelopeCarriesTheEstimateInPlaceOfTheReport)
{
    Rig rig;
    rig.reply = okReply(Json{{"log_id", "LOG-2"}});
    // A copy with one callback replaced below. The others still point at the rig, so it has to
    // stay alive here too.
    UploadSources sources = rig.sources();
    // A report large enough alone to push the envelope over its estimate.
    std::string noise;
    // A fixed seed gives the same 2,900,000 letters on each run. They hardly repeat, so the blob
    // stays large even when compressed. The unsigned product wraps at 32 bits, and the letter is
    // taken from the upper half because the low bits of such a generator cycle quickly. The first
    // step gives 3554416254, shifted 54236, remainder 0, letter a.
    quint32 x = 12345;
    for (int i = 0; i < 2900000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.push_back(char('a' + (x >> 16) % 26));
    }
    sources.reportSection = [noise]() -> QCoro::Task<Json> { co_return Json{{"blob", noise}}; };
    DiagnosticsUploader uploader(sources);
    const UploadBundle bundle = runTask(uploader.buildUploadBundle({}));
    ASSERT_TRUE(bundle.envelope.contains("diagnostic_report"));
    // The key stays in the envelope but holds a pending marker instead of the blob. The reason is
    // checked by its start and its last letter, so the size in between may change without breaking
    // the test.
    const std::string reason = bundle.envelope["diagnostic_report"]["reason"].get<std::string>();
    EXPECT_EQ(bundle.envelope["diagnostic_report"]["pending"], true);
    EXPECT_EQ(reason.rfind("payload_oversize_", 0), 0u) << reason;
    EXPECT_EQ(reason.back(), 'b');
}

// The store is never initialised here, so the section must come from the preference text alone.
// That also lets one store serve all the cases, while the preferences are new for each.
TEST(HandoffForBundle, AStoreThatHasNotLoadedReadsThePreference)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        const char *status;
        QString reasonStart;
    };
    // The last entry is well-formed JSON of 8 + 70000 + 2 = 70010 bytes, so size alone makes it
    // corrupt. Nothing stored and empty text both count as absent, whereas a journal without
    // entries is present.
    const Case cases[] = {
        {"nothing stored", std::nullopt, "absent", {}},
        {"empty text", QString(), "absent", {}},
        {"an empty journal", fromStd(encodeHandoffRecord(MacosUpdateHandoffRecord()).dump()), "present", {}},
        {"not JSON", QStringLiteral("{nope"), "corrupt", QStringLiteral("invalid JSON: ")},
        {"70,000 bytes", QStringLiteral("{\"pad\":\"") + QString(70000, QLatin1Char('x')) + QStringLiteral("\"}"),
         "corrupt", QStringLiteral("handoff record exceeds encoded size limit")},
    };
    MacosUpdateHandoffStore store;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferences prefs;
        // Leaves the key unset for the first case, which keeps it distinct from a stored empty
        // text.
        if (c.stored)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kHandoffRecordKey), *c.stored));
        const Json section = readHandoffRecordForBundle(store, prefs);
        EXPECT_EQ(section["schema_version"], 1);
        EXPECT_EQ(section["status"], c.status);
        if (!c.reasonStart.isEmpty())
            EXPECT_TRUE(fromStd(section["reason"].get<std::string>()).startsWith(c.reasonStart)) << section.dump();
        if (section["status"] == "present")
            EXPECT_TRUE(section["record"]["attempts"].empty()) << section.dump();
    }
}

// Memory and storage can disagree. When the stored form was unreadable, the bundle must report
// that damage and still carry what the running process has recorded since.
TEST(HandoffForBundle, AJournalHeldInMemoryIsSentAndSoIsTheDamageOfItsStoredForm)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        const char *status;
    };
    const Case cases[] = {
        {"nothing stored before", std::nullopt, "present"},
        {"the stored form is not JSON", QStringLiteral("{nope"), "corrupt"},
        {"the stored form is 70,000 bytes",
         QStringLiteral("{\"pad\":\"") + QString(70000, QLatin1Char('x')) + QStringLiteral("\"}"), "corrupt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferences prefs;
        // The store is given no preferences of its own, so the override must be in place before
        // the store is made. Being declared after prefs, it is undone before prefs is destroyed.
        const ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
        if (c.stored)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kHandoffRecordKey), *c.stored));
        MacosUpdateHandoffStore store;
        // An unreadable installer marker keeps settlements as evidence.
        store.initializeNoMarker(true);
        store.recordProxySettlement(
            makeG1SkipSettlement(QStringLiteral("s1"), QDateTime::currentDateTime(), 7890, std::nullopt));
        // Writing happens later, not inside recordProxySettlement. Both flags are checked because
        // a flush may be waiting or already running; reading sooner could find the preference not
        // yet written.
        ASSERT_TRUE(waitUntil([&] { return !store.flushScheduled() && !store.flushInFlight(); }));
        ASSERT_TRUE(store.record());

        const Json section = readHandoffRecordForBundle(store, prefs);
        EXPECT_EQ(section["schema_version"], 1);
        EXPECT_EQ(section["status"], c.status) << section.dump();
        // With no earlier damage the journal is sent as record, holding the one settlement, and
        // there is no need for a second copy.
        if (!c.stored) {
            ASSERT_EQ(section["record"]["unassociated"].size(), 1u) << section.dump();
            EXPECT_FALSE(section.contains("volatile_record"));
            continue;
        }
        // Damage moves the journal to volatile_record, so a reader cannot take it for the stored
        // one. The reason must be the store's own, not a general unknown.
        EXPECT_FALSE(section.contains("record"));
        EXPECT_NE(section["reason"], "unknown");
        EXPECT_EQ(section["reason"].get<std::string>(), store.persistProblemReason().toStdString());
        ASSERT_EQ(section["volatile_record"]["unassociated"].size(), 1u) << section.dump();
        EXPECT_EQ(section["volatile_record"]["unassociated"][0]["settlement_id"], "s1") << section.dump();
        // The damaged stored form is left as it was.
        EXPECT_EQ(prefs.getString(QString::fromLatin1(kHandoffRecordKey)), c.stored);
    }
}
