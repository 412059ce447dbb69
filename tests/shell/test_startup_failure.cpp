#include "shell/startup_failure.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

using K = StartupErrorCategory;
using S = StartupStage;

struct ClassifyCase
{
    S step;
    const char *text;
    StartupErrorType type;
    K expected;
};

TEST(StartupFailureClassification, RulesInOrder)
{
    const auto o = StartupErrorType::other;
    const ClassifyCase cases[] = {
        {S::runApp, "open failed: Permission denied", o, K::permissionDenied},
        {S::runApp, "write failed (errno = 5)", o, K::permissionDenied},
        {S::runApp, "ACCESS IS DENIED", o, K::permissionDenied},
        {S::runApp, "write failed (errno = 28)", o, K::diskFull},
        {S::runApp, "No space left on device", o, K::diskFull},
        {S::runApp, "open failed (errno = 2)", o, K::pathNotFound},
        {S::runApp, "open failed (errno = 25)", o, K::unknown},
        {S::runApp, "file busy: EBUSY", o, K::fileLocked},
        {S::runApp, "whatever", StartupErrorType::pathNotFound, K::pathNotFound},
        {S::runApp, "unexpected token at 3", StartupErrorType::format, K::fileCorruption},
        {S::runApp, "checksum mismatch", o, K::fileCorruption},
        {S::configMigration, "migration of profiles failed", o, K::legacyDataIncompatible},
        {S::configMigration, "legacy script unreadable", o, K::legacyDataIncompatible},
        {S::runApp, "migration of profiles failed", o, K::unknown},
        {S::runApp, "MigrationException: bad", o, K::databaseSchemaMismatch},
        {S::openDatabase, "database disk image is malformed", o, K::fileCorruption},
        {S::openDatabase, "bad user_version", o, K::databaseSchemaMismatch},
        // The database's own error for a schema it cannot upgrade, outside the database step too.
        {S::runApp, "The database schema upgrade from version 9 to version 3 is not declared.", o,
         K::databaseSchemaMismatch},
        // Rule 2 comes before the permission rule under openDatabase only.
        {S::openDatabase, "schema: permission denied", o, K::databaseSchemaMismatch},
        {S::openDatabase, "open database: permission denied", o, K::permissionDenied},
        {S::runApp, "Failed to load dynamic library libcore.so", o, K::missingDependency},
        {S::runApp, "something odd", o, K::unknown},
    };
    for (const ClassifyCase &c : cases)
        EXPECT_EQ(classifyStartupError(c.step, {QString::fromUtf8(c.text), c.type}), c.expected) << c.text;
}

TEST(StartupFailureClassification, AdviceKeepsOnlyTheRowsOfThisSystem)
{
    const FailureAdvice permission = startupFailureAdvice(K::permissionDenied, {});
    EXPECT_EQ(permission.title, QStringLiteral("没有访问权限"));
    EXPECT_EQ(permission.causes, (QStringList{QStringLiteral("隐私设置中\"完全磁盘访问\"或\"文件与文件夹\"权限未授权"),
                                              QStringLiteral("应用安装目录或数据目录的权限被手动改过")}));
    EXPECT_EQ(permission.steps.size(), 3);
    EXPECT_TRUE(permission.steps.first().startsWith(QStringLiteral("打开\"系统设置")));

    const FailureAdvice locked = startupFailureAdvice(K::fileLocked, {});
    EXPECT_EQ(locked.causes.size(), 2);
    EXPECT_EQ(locked.steps, (QStringList{QStringLiteral("打开\"活动监视器\"，搜索应用名结束所有相关进程"),
                                         QStringLiteral("稍等 1 分钟，让杀毒软件完成扫描后再启动")}));
    EXPECT_EQ(startupFailureAdvice(K::missingDependency, {}).steps.size(), 1);
    EXPECT_EQ(startupFailureAdvice(K::diskFull, {}).steps.size(), 2);
    EXPECT_EQ(startupFailureAdvice(K::pathNotFound, {}).causes.size(), 2);
    EXPECT_EQ(startupFailureAdvice(K::fileCorruption, {}).causes.size(), 2);
}

TEST(StartupFailureClassification, ActionsPerKind)
{
    using A = StartupFailureAction;
    EXPECT_EQ(startupFailureActions(K::permissionDenied),
              (QList<A>{A::openSystemSettings, A::openDataFolder, A::copyDiagnostics, A::contactSupport, A::quitApp}));
    EXPECT_EQ(startupFailureActions(K::fileLocked),
              (QList<A>{A::openDataFolder, A::copyDiagnostics, A::contactSupport, A::quitApp}));
    EXPECT_EQ(startupFailureActions(K::unknown),
              (QList<A>{A::copyDiagnostics, A::contactSupport, A::openDataFolder, A::quitApp}));
    for (K kind : {K::permissionDenied, K::fileCorruption, K::diskFull, K::unknown})
        EXPECT_FALSE(startupFailureActions(kind).contains(A::openInstallDirectory));
    EXPECT_EQ(startupFailureActionLabel(A::openInstallDirectory), QStringLiteral("打开安装目录"));
}

TEST(StartupFailureClassification, TruncationAtTheLimits)
{
    EXPECT_EQ(truncateForLog(QString(2048, QLatin1Char('a')), 2048), QString(2048, QLatin1Char('a')));
    EXPECT_EQ(truncateForLog(QString(2049, QLatin1Char('a')), 2048),
              QString(2048, QLatin1Char('a')) + QStringLiteral("... (1 more chars truncated)"));

    QStringList frames;
    for (int i = 0; i < 11; ++i)
        frames << QStringLiteral("#%1 frame").arg(i);
    EXPECT_EQ(truncateStackForLog(frames.mid(0, 10).join(QLatin1Char('\n'))), frames.mid(0, 10).join(QLatin1Char('\n')));
    EXPECT_EQ(truncateStackForLog(frames.join(QLatin1Char('\n'))),
              frames.mid(0, 10).join(QLatin1Char('\n')) + QStringLiteral("\n... (1 more frames)"));
}

TEST(StartupFailureClassification, RedactionMasksSecretsAndPersonalData)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"fetch https://bob:hunter2@sub.example.com failed", "fetch https://<redacted>:<redacted>@sub.example.com failed"},
        {"GET https://sub.example.com/api/v1/client/subscribe?token=abc123&flag=1 failed",
         "GET https://sub.example.com/<redacted> failed"},
        {"GET https://sub.example.com/s/9f8e7d6c5b4a/clash failed", "GET https://sub.example.com/<redacted> failed"},
        {"request a=1&token=abc123&b=2", "request a=1&token=<redacted>&b=2"},
        {"token=abc123 was refused", "token=<redacted> was refused"},
        {"password=hunter2", "password=<redacted>"},
        {"cfg client_secret=xyz", "cfg secret=<redacted>"},
        {"body {\"token\": \"abc\", \"password\":\"p\\\"w\", \"Secret\" : \"s\"}",
         "body {\"token\": \"<redacted>\", \"password\":\"<redacted>\", \"Secret\" : \"<redacted>\"}"},
        {"Authorization: Bearer eyJhbGciOi.x-y_z", "Authorization: Bearer <redacted>"},
        {"open /Users/alice/Library/x failed", "open /Users/<user>/Library/x failed"},
        {"open C:\\Users\\alice\\AppData", "open C:\\Users\\<user>\\AppData"},
        {"peer 192.168.1.20 version 1.2.3.4", "peer <ip> version <ip>"},
        {"mail bob.smith@example.org", "mail <email>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactForLog(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Each shape in which an earlier run's log has been seen to hold a secret.
TEST(StartupFailureClassification, RedactionMasksSecretsInEveryCommonShape)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"[auth] sent refresh_token=rt-9f8e&x=1", "[auth] sent refresh_token=<redacted>&x=1"},
        {"reply {\"refresh_token\":\"rt-9f8e\",\"expires_in\":3600}",
         "reply {\"refresh_token\":\"<redacted>\",\"expires_in\":3600}"},
        {"{\"refreshToken\": \"rt-9f8e\", \"accessToken\":\"at-1a2b\"}",
         "{\"refreshToken\": \"<redacted>\", \"accessToken\":\"<redacted>\"}"},
        {"body {\\\"access_token\\\":\\\"at-1a2b\\\"}", "body {\\\"access_token\\\":\\\"<redacted>\\\"}"},
        {"Cookie: sid=abc123; theme=dark", "Cookie: <redacted>"},
        {"Set-Cookie: session=abc123; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "Set-Cookie: <redacted>"},
        {"login {\"email_code\":\"482913\",\"ga_code\":482913}",
         "login {\"email_code\":\"<redacted>\",\"ga_code\":\"<redacted>\"}"},
        {"verify_code=482913 sent", "verify_code=<redacted> sent"},
        {"X-Signature: 5d41402abc4b2a76", "X-Signature: <redacted>"},
        {"X-Api-Key: k-77aa", "X-Api-Key: <redacted>"},
        {"cfg api_key=k-77aa apiKey=k-88bb", "cfg api_key=<redacted> apiKey=<redacted>"},
        {"token: x7-secret", "token: <redacted>"},
        {"  password: hunter2\n  uuid: 1b7e5d3c-0f4e-4d5e-9a1b-2c3d4e5f6a7b\n  port: 443",
         "  password: <redacted>\n  uuid: <redacted>\n  port: 443"},
        {"- {name: a, type: ss, password: hunter2, port: 443}", "- {name: a, type: ss, password: <redacted>, port: 443}"},
        {"Authorization: Basic dXNlcjpodW50ZXIy", "Authorization: Basic <redacted>"},
        {"basic checks passed", "basic checks passed"},
        {"go https://r.example.com/?u=x next", "go https://r.example.com/<redacted> next"},
        {"url=https%3A%2F%2Fsub.example.com%2Fs%2F9f8e7d6c%3Ftoken%3Dabc&x=1",
         "url=https%3A%2F%2Fsub.example.com%2F<redacted>&x=1"},
        {"u=https%253A%252F%252Fsub.example.com%252Fs%252F9f8e", "u=https%253A%252F%252Fsub.example.com%2F<redacted>"},
        {"import ss://YWVzLTI1Ni1nY206aHVudGVyMg@h.example.com:8388#Tokyo",
         "import ss://<redacted>@h.example.com:8388#Tokyo"},
        {"import ss://YWVzLTI1Ni1nY206aHVudGVyMkBoLmV4YW1wbGUuY29tOjgzODg#Tokyo", "import ss://<redacted>#Tokyo"},
        {"import vmess://eyJhZGQiOiJoLmV4YW1wbGUuY29tIiwiaWQiOiIxYjdlIn0=", "import vmess://<redacted>"},
        {"import trojan://hunter2@h.example.com:443?sni=h.example.com#JP",
         "import trojan://<redacted>@h.example.com:443?sni=h.example.com#JP"},
        {"import hysteria2://hunter2@h.example.com:443/?obfs-password=ob9#HK",
         "import hysteria2://<redacted>@h.example.com:443/?obfs-password=<redacted>#HK"},
        // A mask never reaches past its own line.
        {"Authorization: Bearer\nrefreshToken: rt-9f8e", "Authorization: <redacted>\nrefreshToken: <redacted>"},
        // What tells support what happened stays readable.
        {"{\"code\":1012,\"message\":\"token expired\",\"token_type\":\"bearer\"}",
         "{\"code\":1012,\"message\":\"token expired\",\"token_type\":\"bearer\"}"},
        {"App-InstallationId: 0123456789abcdef", "App-InstallationId: 0123456789abcdef"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactForLog(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

// The whole value of a secret-named YAML key, as YAML delimits it: commas
// inside quotes or a block value are part of it, and so are the lines below
// that belong to it; the next key is not.
TEST(StartupFailureClassification, RedactionMasksTheWholeYamlValue)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"password: hunter2,tail", "password: <redacted>"},
        {"password: \"abc, def\"", "password: <redacted>"},
        {"password: \"a\\\"b, c\" # note", "password: <redacted> # note"},
        {"- password: 'a''b, c'", "- password: <redacted>"},
        {"{name: a, password: \"p,q\"}", "{name: a, password: <redacted>}"},
        {"- {name: a, auth: {user: u, pass: \"p,}q\"}, port: 443}", "- {name: a, auth: <redacted>, port: 443}"},
        {"{\"auth\": {\"user\": \"u\"}, \"code\": 1}", "{\"auth\": <redacted>, \"code\": 1}"},
        {"'password': 'x'", "'password': <redacted>"},
        {"auth-str: s3cr3t\n{auth_str: s3cr3t, up: 10}", "auth-str: <redacted>\n{auth_str: <redacted>, up: 10}"},
        // A key quoted inside a log line's text: its value ends with that text.
        {"error \"password: a, b\" at line 3", "error \"password: <redacted>\" at line 3"},
        {"proxy:\n  password:\n    hunter2\n  port: 443", "proxy:\n  password:\n    <redacted>\n  port: 443"},
        {"password: |\n  line one\n\n  line two\nport: 1", "password: <redacted>\n  <redacted>\n\n  <redacted>\nport: 1"},
        {"password: >-\r\n  folded\r\nport: 1", "password: <redacted>\r\n  <redacted>\r\nport: 1"},
        {"password:\n- a\n- b\nport: 1", "password:\n<redacted>\n<redacted>\nport: 1"},
        {"password: \"open\n  still open\"\nport: 1", "password: <redacted>\n  <redacted>\nport: 1"},
        // The next key of the same mapping, and what is not secret, stay.
        {"- password: x\n  port: 1\n- name: b", "- password: <redacted>\n  port: 1\n- name: b"},
        {"name: token-rotation, port: 443", "name: token-rotation, port: 443"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactForLog(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

// The secrets a proxy configuration itself carries, in each form a log line
// holds them: the core's inbound accounts, the lines' credentials by proxy
// type, command lines, twice-escaped JSON, links of every scheme and YAML's
// explicit keys. Beside them, what support reads stays.
TEST(StartupFailureClassification, RedactionMasksTheConfigurationsOwnSecrets)
{
    const struct
    {
        const char *name;
        const char *in;
        const char *out;
    } cases[] = {
        {"inbound accounts, block list", "authentication:\n  - \"alice:hunter2\"\n  - bob:s3cr3t\nmixed-port: 7890",
         "authentication:\n  <redacted>\n  <redacted>\nmixed-port: 7890"},
        {"inbound accounts, list at the key's indent", "authentication:\n- alice:hunter2\nallow-lan: true",
         "authentication:\n<redacted>\nallow-lan: true"},
        {"inbound accounts, flow list", "authentication: [\"alice:hunter2\", bob:s3cr3t]\nmode: rule",
         "authentication: <redacted>\nmode: rule"},
        {"inbound accounts, JSON", R"({"authentication":["alice:hunter2"],"mode":"rule"})",
         R"({"authentication":<redacted>,"mode":"rule"})"},
        {"ssr protocol and obfs parameters",
         "- {name: a, type: ssr, protocol: auth_aes128_md5, protocol-param: \"1024:hunter2\", obfs: http_simple, "
         "obfs-param: 5a1b.dl.example.com}",
         "- {name: a, type: ssr, protocol: auth_aes128_md5, protocol-param: <redacted>, obfs: http_simple, "
         "obfs-param: <redacted>}"},
        {"ssr protocol parameter, block", "    protocol-param: 1024:hunter2\n    obfs: plain",
         "    protocol-param: <redacted>\n    obfs: plain"},
        {"blanks round =", "password = hunter2 token\t=\tt-9f8e x == y", "password = <redacted> token\t=\t<redacted> x == y"},
        {"quoted value after =", "password=\"hunter 2\" secret='s 3' pwd = \"p\\\"w\" next=1",
         "password=<redacted> secret=<redacted> pwd = <redacted> next=1"},
        {"the key pass", "- {name: s, type: socks5, user: alice, pass: hunter2, port: 1080}\nuserPass: s3cr3t",
         "- {name: s, type: socks5, user: alice, pass: <redacted>, port: 1080}\nuserPass: <redacted>"},
        {"bypass is not pass", "bypass: [localhost, \"*.local\"] sni_bypass=1", "bypass: [localhost, \"*.local\"] sni_bypass=1"},
        {"command-line flags", "run --password hunter2 -token=t-9f8e --secret \"a b\" --port 1 --auth -v",
         "run --password <redacted> -token=<redacted> --secret <redacted> --port 1 --auth -v"},
        {"JSON escaped twice", R"(body "{\\\"password\\\":\\\"hunter2\\\",\\\"code\\\":0}")",
         R"(body "{\\\"password\\\":\\\"<redacted>\\\",\\\"code\\\":0}")"},
        {"escaped JSON, a quote inside the value", R"({\"password\":\"a\\\"b\",\"x\":1})",
         R"({\"password\":\"<redacted>\",\"x\":1})"},
        {"escaped JSON, an object or list value", R"({\"auth\":{\"user\":\"u\",\"pass\":\"hunter2\"},\"authentication\":[\"a:b\"],\"x\":1})",
         R"({\"auth\":<redacted>,\"authentication\":<redacted>,\"x\":1})"},
        {"escaped JSON, a number", R"(\\\"ga_code\\\":482913)", R"(\\\"ga_code\\\":\\\"<redacted>\\\")"},
        {"wss link with a user", "dial wss://alice:hunter2@h.example.com/ws failed",
         "dial wss://<redacted>:<redacted>@h.example.com/ws failed"},
        {"any scheme's user, a user alone too", "ssh://alice:hunter2@h.example.com:22 https://t0k3n@h.example.com:8443",
         "ssh://<redacted>:<redacted>@h.example.com:22 https://<redacted>@h.example.com:8443"},
        {"vless link's reality short id", "vless://1b7e@h.example.com:443?security=reality&pbk=cHVi&sid=0123ab#JP",
         "vless://<redacted>@h.example.com:443?security=reality&pbk=cHVi&sid=<redacted>#JP"},
        {"hysteria link's auth and obfs parameter", "hysteria://h.example.com:443?auth=hunter2&obfsParam=ob9&peer=h",
         "hysteria://h.example.com:443?auth=<redacted>&obfsParam=<redacted>&peer=h"},
        {"percent-encoded address with a user", "u=https%3A%2F%2Falice%3Ahunter2%40sub.example.com%2Fs",
         "u=https%3A%2F%2F<redacted>%40sub.example.com%2F<redacted>"},
        {"YAML explicit key", "? password\n: hunter2\nport: 1", "? password\n: <redacted>\nport: 1"},
        {"YAML explicit key in a list, value below", "- ? \"private-key\"\n  : |\n    cGsK\n  port: 1",
         "- ? \"private-key\"\n  : <redacted>\n    <redacted>\n  port: 1"},
        {"YAML explicit key not secret", "? name\n: hunter\n", "? name\n: hunter\n"},
        {"http line's user name", "- {name: h, type: http, username: alice, password: hunter2}\nusername=bob&x=1",
         "- {name: h, type: http, username: <redacted>, password: <redacted>}\nusername=<redacted>&x=1"},
        {"reality options", "reality-opts: {public-key: cHVi, short-id: 0123ab}",
         "reality-opts: {public-key: cHVi, short-id: <redacted>}"},
        {"wireguard keys", "{type: wireguard, private-key: cGsK, public-key: cHVi, pre-shared-key: cHNr, reserved: [1, 2, 3]}",
         "{type: wireguard, private-key: <redacted>, public-key: cHVi, pre-shared-key: <redacted>, reserved: [1, 2, 3]}"},
        {"what tells the line stays",
         "{type: vmess, server: h.example.com, servername: h.example.com, cipher: auto, network: ws, "
         "ws-opts: {path: /ws, headers: {Host: h.example.com}}}",
         "{type: vmess, server: h.example.com, servername: h.example.com, cipher: auto, network: ws, "
         "ws-opts: {path: /ws, headers: {Host: h.example.com}}}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactForLog(QString::fromUtf8(c.in)).toStdString(), c.out) << c.name;
}

TEST(StartupFailureClassification, DiagnosticTextHasTheLinesInOrder)
{
    StartupEnvironment env;
    env.detectedSecuritySoftware = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    const StartupFailure failure = classifyStartupFailure(
        env, {QStringLiteral("open /Users/alice/db: permission denied")}, QStringLiteral("#0 a\n#1 b"),
        S::openDatabase);
    EXPECT_EQ(failure.step, S::openDatabase);
    EXPECT_EQ(failure.kind, K::permissionDenied);
    EXPECT_EQ(failure.title, QStringLiteral("没有访问权限"));
    EXPECT_EQ(failure.diagnosticText,
              QStringLiteral("brand: Brindlewave\nversion: unknown\nbuild: unknown\nplatform: macos\n"
                             "stage: openDatabase\ncategory: permissionDenied\ndetected_av: A、B\n"
                             "error: open /Users/<user>/db: permission denied\nstack: \n#0 a\n#1 b"));
    EXPECT_FALSE(buildStartupDiagnosticText(S::runApp, K::unknown, {QStringLiteral("x")}, QString(), {})
                     .contains(QStringLiteral("detected_av")));
}

} // namespace
