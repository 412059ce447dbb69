// The network diagnosis as the running app wires it: after the demo account
// signs in, tools → "网络诊断" runs the diagnosis, "发送给客服" asks first and
// posts the bundle to the stand-in service, whose log number the success
// dialog shows; "复制编号" keeps the dialog, "知道了" closes it, and the
// button reads "已发送" until "重新检测". The stored bundle holds its header
// lines in order and a snapshot with the runtime keys. No secret reaches the
// service: a token and a subscription address in an earlier session's log,
// the stored session tokens and the installation id appear nowhere under its
// uploads, the id only as its one-way support id. Signed out (a sign-in
// that could not reach the service offers the diagnosis), only the report is
// sent, without the session, and the notice gives its number.
#include "road_harness.h"
#include "road_steps.h"
#include "road_test.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one; each check on the content has to fail on empty text by itself.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The top-level keys of a JSON object text in the order they are written.
QStringList topLevelKeys(const QByteArray &json)
{
    // The text is scanned by hand because QJsonObject hands its keys back sorted, which would lose
    // the order they were written in.
    QStringList keys;
    // Objects and arrays both count as a level, so the outer object's keys stand at depth 1. In
    // {"a":{"b":1},"c":[2]} the result is a, c: b is met at depth 2 and left out.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = -1;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        // Inside a string only its end matters: a brace or bracket in a value, such as log text,
        // must not change the depth.
        if (inString) {
            // The character after a backslash is passed over, so \" does not end the string, while
            // in \\" the second backslash is the one passed over and the quote does end it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                // A string at depth 1 can be a key or a value; only a key is followed by a colon,
                // with spaces allowed before it. The key is kept as written, its escapes not
                // decoded.
                if (depth == 1 && start >= 0) {
                    qsizetype j = i + 1;
                    while (j < json.size() && json.at(j) == ' ')
                        ++j;
                    if (j < json.size() && json.at(j) == ':')
                        keys << QString::fromUtf8(json.mid(start, i - start));
                }
                start = -1;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            start = i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

// The app's own data folder under the road's XDG data root.
QString appDataDir(const Road &road)
{
    return road.file(QStringLiteral("data/Brindlewave/Brindlewave"));
}

// An earlier session's runtime log, as the app keeps it beside the current one.
bool seedEarlierSessionLog(const Road &road, const QByteArray &lines)
{
    const QString dir = appDataDir(road) + QStringLiteral("/runtime_logs");
    // mkpath also succeeds when the folder is already there. The folder is then open to its owner
    // alone (0700), and the file below gets 0600.
    if (!QDir().mkpath(dir) ||
        !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    QFile f(dir + QStringLiteral("/runtime.log.1"));
    // The order matters: the file must exist before its permissions can be set. A short write
    // counts as a failure, since a run without the whole seed would have no secrets to look for.
    return f.open(QIODevice::WriteOnly) && f.write(lines) == lines.size() &&
           f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Gives an empty object when the file is missing or is not a JSON object, so a caller can insert
// into the result either way.
QJsonObject storedPreferences(const Road &road)
{
    return QJsonDocument::fromJson(readFile(appDataDir(road) + QStringLiteral("/preferences.json"))).object();
}

// Replaces the whole file, so pass an object that was read back with storedPreferences and then
// changed. QFile creates no folders: the data folder must exist by now, which seeding the log
// beforehand ensures.
bool writePreferences(const Road &road, const QJsonObject &prefs)
{
    QFile f(appDataDir(road) + QStringLiteral("/preferences.json"));
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(prefs).toJson()) > 0;
}

// The files under the service's uploads that hold needle.
QStringList uploadsHolding(const Road &road, const QByteArray &needle)
{
    // The match is on exact bytes. A missing uploads folder also gives an empty list, so an empty
    // answer means something only once the test has shown that an upload was stored.
    QStringList found;
    QDirIterator it(road.serviceDir() + QStringLiteral("/uploads"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readFile(path).contains(needle))
            found.append(QFileInfo(path).fileName());
    }
    return found;
}

// Adds nothing to the shared fixture but the suite's name. googletest builds a new fixture for
// each case, so a case can seed its road's files before it starts the app.
class DiagnosisRoad : public bw::e2e::RoadTest
{
};

// Runs in three stages whose order must stay: seed the files, drive the app while noting what it
// shows in locals, then check those locals and what the service stored. The drive is a coroutine,
// where googletest's ASSERT macros cannot be used because they expand to a plain return; it
// appends to failures instead.
TEST_F(DiagnosisRoad, SignedInTheToolsEntrySendsTheBundleAndShowsItsNumber)
{
    // Distinctive strings, so that finding one in an upload points to the seeded lines. The same
    // constants are searched for at the end.
    const QByteArray marker = "RoadMarkerQ7Z4X9";
    const QByteArray subscriptionToken = "RoadSubToken55";
    const QByteArray subscriptionPath = "/api/v1/client/subscribe";
    ASSERT_TRUE(seedEarlierSessionLog(
        road, "2026-12-28 10:00:00.000 [info] [auth] refresh reply token=" + marker + "\n"
              "2026-12-28 10:00:01.000 [info] [profile] update from https://sub.road.test" + subscriptionPath +
              "?token=" + subscriptionToken + "&flag=clash\n"));
    // Fixed here so the test can work out the expected support id by itself and also search the
    // uploads for the raw id.
    const QString installationId = QStringLiteral("5be1c0de9a7f4e21b3d86c4f0a2e7d19e8c3b6a5f4d2e1c0b9a8f7e6d5c4b3a2");
    // Read, changed and written back, so preferences that are already there survive.
    QJsonObject prefs = storedPreferences(road);
    prefs.insert(QStringLiteral("client_installation_id"), installationId);
    ASSERT_TRUE(writePreferences(road, prefs));

    QStringList failures;
    QString number;
    QString labelAfterSend;
    QString labelAfterRerun;
    // Starts false, as the strings above start empty, so a drive that leaves early cannot satisfy
    // the checks on them.
    bool keptOpenByCopy = false;
    const auto fail = [&failures](const QString &why) { failures.append(why); };
    // The drive writes to the locals above by reference, and they are read only after runApp has
    // returned. Every way out of the drive calls requestQuit first.
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (!co_await bw::e2e::signInAsDemo(r, failures)) {
            Road::requestQuit();
            co_return;
        }
        if (!r.click(QStringLiteral("railItem_tools")) ||
            !co_await Road::until([&r] { return r.settled(QStringLiteral("toolsRow_diagnosis")); }, 20s) ||
            !r.click(QStringLiteral("toolsRow_diagnosis"))) {
            fail(QStringLiteral("\"网络诊断\" could not be pressed"));
            Road::requestQuit();
            co_return;
        }
        // The send button settling is taken as the sign that the diagnosis has finished, hence the
        // long wait.
        if (!co_await Road::until([&r] { return r.settled(QStringLiteral("diagnosisSendButton")); }, 90s)) {
            fail(QStringLiteral("the diagnosis never finished; shown: ") + r.visibleNames().join(u' '));
            Road::requestQuit();
            co_return;
        }
        r.snapshot(QStringLiteral("network-diagnosis-road"));
        // A send that posted without asking would never show the confirm button, and this step
        // would fail.
        if (!r.click(QStringLiteral("diagnosisSendButton")) ||
            !co_await Road::until([&r] { return r.settled(QStringLiteral("uploadLogsConfirm")); }, 20s) ||
            !r.click(QStringLiteral("uploadLogsConfirm"))) {
            fail(QStringLiteral("no consent before the send; shown: ") + r.visibleNames().join(u' '));
            Road::requestQuit();
            co_return;
        }
        if (!co_await Road::until([&r] { return r.settled(QStringLiteral("logNumberCopy")); }, 60s)) {
            fail(QStringLiteral("no log number dialog; shown: ") + r.visibleNames().join(u' ') + u'\n' +
                 r.runtimeLog().right(3000));
            Road::requestQuit();
            co_return;
        }
        number = r.text(QStringLiteral("logNumberText"));
        r.snapshot(QStringLiteral("log-number-dialog"));
        (void)r.click(QStringLiteral("logNumberCopy"));
        (void)co_await r.nextFrame(5s);
        // The frame awaited after the copy press gives a dialog that closes on copying time to
        // react before it is looked at.
        keptOpenByCopy = r.settled(QStringLiteral("logNumberDone"));
        // From here on a failed step is noted but does not end the drive, so both labels are still
        // read.
        if (!r.click(QStringLiteral("logNumberDone")) ||
            !co_await Road::until([&r] { return !r.overlayHeld(); }, 10s))
            fail(QStringLiteral("\"知道了\" did not close the dialog"));
        labelAfterSend = r.text(QStringLiteral("diagnosisSendButton"));
        // Both conditions are needed: just after the press the old button can still be settled
        // with its sent label, and only the changed text shows that the new run is over.
        if (!r.click(QStringLiteral("diagnosisRerunButton")) ||
            !co_await Road::until(
                [&r] { return r.settled(QStringLiteral("diagnosisSendButton")) &&
                              r.text(QStringLiteral("diagnosisSendButton")) == QStringLiteral("发送给客服"); },
                90s))
            fail(QStringLiteral("\"重新检测\" did not give the send button back"));
        labelAfterRerun = r.text(QStringLiteral("diagnosisSendButton"));
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(number.contains(QStringLiteral("LOG-"))) << number.toStdString();
    EXPECT_TRUE(keptOpenByCopy) << "\"复制编号\" keeps the dialog open";
    EXPECT_EQ(labelAfterSend, QStringLiteral("已发送"));
    EXPECT_EQ(labelAfterRerun, QStringLiteral("发送给客服"));

    // Exactly one post also shows that the rerun sent nothing by itself.
    const QList<QByteArray> posts = road.serviceRequests(QStringLiteral("/client-api/v1/support/upload-log"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts.first().contains("Bearer <redacted>")) << "signed in, the upload carries the session";

    const QDir logs(road.serviceDir() + QStringLiteral("/uploads/logs"));
    const QStringList stored = logs.entryList({QStringLiteral("LOG-*.json")}, QDir::Files);
    ASSERT_EQ(stored.size(), 1) << logs.path().toStdString();
    const QByteArray body = readFile(logs.filePath(stored.first()));
    EXPECT_EQ(topLevelKeys(body), (QStringList{"schema_version", "snapshot", "diagnostic_report", "log_data",
                                               "content_encoding"}));
    // A missing snapshot becomes an empty object, so each check below fails and names its key.
    const QJsonObject snapshot = QJsonDocument::fromJson(body).object().value(QStringLiteral("snapshot")).toObject();
    // Only presence is checked; a key whose value is null passes too.
    for (const char *key : {"platform", "mode", "selected_line", "routed_lines_count", "failover_tracked", "mixed_port",
                            "mixed_port_b0_forensics", "system_dns_rescue_enabled", "core_ipc_health",
                            "is_running", "core_status", "profile_label", "group_count", "macos_update_handoff"})
        EXPECT_TRUE(snapshot.contains(QString::fromLatin1(key))) << key;

    // The log text is stored beside the JSON under the same number: LOG-x.json goes with
    // LOG-x.log.
    QString logName = stored.first();
    logName.replace(QStringLiteral(".json"), QStringLiteral(".log"));
    const QStringList lines = QString::fromUtf8(readFile(logs.filePath(logName))).split(u'\n');
    // Guards the lines.at calls below, which use indexes 0 to 8, and asks for at least one line
    // after the nine heads. A missing log splits into one empty line and stops here.
    ASSERT_GT(lines.size(), 9);
    const QStringList heads{"=== ", "Upload-Time: ", "Platform: macos", "App-Version: ", "App-Brand: ",
                            "App-CommitHash: ", "App-InstallationId: ", "Client-Configured-Mode: ",
                            "Core-IPC-Snapshot: "};
    for (int i = 0; i < heads.size(); ++i)
        EXPECT_TRUE(lines.at(i).startsWith(heads.at(i))) << i << ": " << lines.at(i).toStdString();
    for (const char *key : {"tun_configured", "tun_real", "tun_stack", "tun_device", "system_proxy_enabled",
                            "system_proxy_failed", "macos_system_proxy_needs_privilege",
                            "macos_system_proxy_clear_needs_privilege", "system_proxy_needs_privilege_offer_active",
                            "system_proxy_elevated_unconfirmed", "core_startup"})
        EXPECT_TRUE(snapshot.contains(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(snapshot.value(QStringLiteral("core_startup")).toString().startsWith(QStringLiteral("ready(")))
        << snapshot.value(QStringLiteral("core_startup")).toString().toStdString();

    // The earlier session's lines are in the bundle, masked.
    const QString text = QString::fromUtf8(readFile(logs.filePath(logName)));
    // These two checks give the search for secrets its weight: had the earlier log been left out,
    // finding no secret would prove nothing. Only the token's value is masked in the first line;
    // in the second the host stays and the path and query go.
    EXPECT_TRUE(text.contains(QStringLiteral("[auth] refresh reply token=<redacted>"))) << text.left(3000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[profile] update from https://sub.road.test/<redacted>")));
    // The support id is the one-way form of the installation id the app used.
    const QByteArray supportId = QMessageAuthenticationCode::hash(installationId.toUtf8(), "brindlewave support id v1",
                                                                  QCryptographicHash::Sha256)
                                     .toHex()
                                     .left(16);
    // The HMAC's 32 bytes make 64 hex digits, of which the first 16 are kept. The line breaks on
    // both sides make the whole line match, so a longer id would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nApp-InstallationId: ") + QString::fromLatin1(supportId) + u'\n'));

    // Nothing secret reaches the service: the seeded log secrets, the
    // installation id, and the preferences that name this device or its
    // user (the session tokens are kept in the token store, not there; the
    // seeded installation id moves from the preferences into the desktop's
    // credential store at the start).
    QList<QByteArray> secrets{marker, subscriptionToken, subscriptionPath, installationId.toUtf8()};
    const QJsonObject after = storedPreferences(road);
    for (const char *key : {"client_fingerprint", "client_device_anchor", "client_last_login_email"}) {
        const QString value = after.value(QString::fromLatin1(key)).toString();
        EXPECT_GE(value.size(), 8) << key << " is not among the stored preferences; keys: "
                                   << after.keys().join(u' ').toStdString();
        // An empty needle is contained in every file, so a missing value must stay off the list;
        // the check above has already reported it.
        if (value.size() >= 8)
            secrets.append(value.toUtf8());
    }
    for (const QByteArray &secret : secrets) {
        const QStringList holders = uploadsHolding(road, secret);
        EXPECT_TRUE(holders.isEmpty()) << secret.toStdString() << " in " << holders.join(u' ').toStdString();
    }
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
}

TEST_F(DiagnosisRoad, SignedOutOnlyTheReportIsSentWithoutTheSession)
{
    QStringList failures;
    const auto fail = [&failures](const QString &why) { failures.append(why); };
    // Set before the app starts, so the sign-in meets it. It names the login path alone, which
    // leaves the later report post out of it.
    ASSERT_TRUE(road.serviceFault(R"({"path":"/client-api/v1/auth/login","times":1,"action":"drop"})"));
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
        // The sign-in is entered here step by step because signInAsDemo waits for home, which this
        // case must not reach.
        if (!co_await Road::until([&] { return shown("loginPage") && shown("emailFieldInput"); }, 60s) ||
            !r.type(QStringLiteral("emailFieldInput"), QStringLiteral("demo@brindlewave.test")) ||
            !r.type(QStringLiteral("passwordFieldInput"), QStringLiteral("demo-pass-2026")) ||
            !r.click(QStringLiteral("loginSubmit"))) {
            fail(QStringLiteral("the sign-in could not be entered"));
            Road::requestQuit();
            co_return;
        }
        if (!co_await Road::until([&] { return shown("networkDiagnosisButton"); }, 60s) ||
            !r.click(QStringLiteral("networkDiagnosisButton"))) {
            fail(QStringLiteral("the failed sign-in offered no diagnosis; shown: ") + r.visibleNames().join(u' '));
            Road::requestQuit();
            co_return;
        }
        if (!co_await Road::until([&] { return shown("diagnosisSendButton"); }, 90s)) {
            fail(QStringLiteral("the diagnosis never finished; shown: ") + r.visibleNames().join(u' '));
            Road::requestQuit();
            co_return;
        }
        if (!r.click(QStringLiteral("diagnosisSendButton")) ||
            !co_await Road::until([&] { return shown("uploadLogsConfirm"); }, 20s)) {
            fail(QStringLiteral("no consent before the send"));
            Road::requestQuit();
            co_return;
        }
        // The button's text tells the two forms of the consent apart. A wrong form is noted and
        // the send still goes on, so the later checks have something to look at.
        if (r.text(QStringLiteral("uploadLogsConfirm")) != QStringLiteral("确认发送"))
            fail(QStringLiteral("the consent is not the signed-out form: ") + r.text(QStringLiteral("uploadLogsConfirm")));
        r.snapshot(QStringLiteral("upload-consent-signed-out-road"));
        // The notice is looked for in the runtime log, so the check does not depend on catching it
        // on screen.
        if (!r.click(QStringLiteral("uploadLogsConfirm")) ||
            !co_await Road::until(
                [&r] { return r.runtimeLog().contains(QStringLiteral("message: 报告已发送，编号: RPT-")); }, 60s))
            fail(QStringLiteral("no report number was told"));
        if (!co_await Road::until([&r] { return r.text(QStringLiteral("diagnosisSendButton")) == QStringLiteral("已发送"); },
                                  10s))
            fail(QStringLiteral("the button does not read 已发送"));
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(3000).toStdString();
    EXPECT_EQ(code, 0);
    const QList<QByteArray> reports = road.serviceRequests(QStringLiteral("/client-api/v1/system/diagnostic-report"));
    ASSERT_EQ(reports.size(), 1);
    // Header names are case-insensitive, so the record is lowered before the search. Looking for
    // the name alone catches the header whatever its value.
    EXPECT_FALSE(reports.first().toLower().contains("[\"authorization\",")) << reports.first().toStdString();
    EXPECT_TRUE(road.serviceRequests(QStringLiteral("/client-api/v1/support/upload-log")).isEmpty());
    const QDir stored(road.serviceDir() + QStringLiteral("/uploads/reports"));
    EXPECT_EQ(stored.entryList({QStringLiteral("RPT-*")}, QDir::Files).size(), 1) << stored.path().toStdString();
}

} // namespace
