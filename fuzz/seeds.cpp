// Writes the seed corpus of every target into the folder given (one folder
// per target), from the code under test: what the app writes, seals and packs
// itself, plus the edge cases the tests use. Run by scripts/fuzz --seeds.

#include "account/secure_storage.h"
#include "account/user_info.h"
#include "core/core_messages.h"
#include "core/core_records.h"
#include "models/records/config.h"
#include "models/records/profile.h"
#include "platform/gzip.h"
#include "platform/json_file_preferences.h"
#include "platform/paths.h"
#include "platform/yaml.h"
#include "rules/exit_node_paste.h"
#include "rules/chain_exit_node.h"
#include "support/fuzz_support.h"
#include "system_proxy/handoff_record.h"
#include "update/update_store.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

using namespace bw;

QString g_root;

void seed(const char *target, const char *name, const QByteArray &bytes)
{
    const QString dir = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail(__FILE__, __LINE__, "seed not written");
}

QByteArray text(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

Json subscription()
{
    return Json::parse(R"({
  "mixed-port": 7890,
  "allow-lan": false,
  "mode": "rule",
  "log-level": "info",
  "dns": {"enable": true, "nameserver": ["https://doh.pub/dns-query", "223.5.5.5"]},
  "proxies": [
    {"name": "hk-1", "type": "ss", "server": "127.0.0.1", "port": 8388, "cipher": "aes-128-gcm", "password": "p"},
    {"name": "jp 2", "type": "trojan", "server": "127.0.0.1", "port": 443, "sni": "example.invalid", "udp": true}
  ],
  "proxy-groups": [
    {"name": "Proxy", "type": "select", "proxies": ["hk-1", "jp 2", "DIRECT"]},
    {"name": "Auto", "type": "url-test", "proxies": ["hk-1", "jp 2"], "url": "http://127.0.0.1/204", "interval": 300}
  ],
  "rules": ["DOMAIN-SUFFIX,local,DIRECT", "GEOIP,CN,DIRECT", "MATCH,Proxy"]
})");
}

void yamlSeeds()
{
    const std::string document = yaml::write(subscription());
    seed("yaml_reader", "subscription", text(document));
    seed("yaml_reader", "anchors_and_merge",
         "base: &b {type: ss, port: 1}\nproxies:\n  - <<: *b\n    name: a\n  - <<: [*b]\n    name: b\n    port: 2\n");
    seed("yaml_reader", "scalars",
         "a: 0x1F\nb: 0o17\nc: .inf\nd: -.nan\ne: ~\nf: !!str 12\ng: 18446744073709551615\nh: 99999999999999999999\n"
         "i: 'quoted: yes'\nj: \"\\u00e9\\t\"\nk: yes\n? [x, y]\n: complex key\n");
    seed("yaml_reader", "number_source_text",
         "password: 0123456\nshort-id: 0123\na: 0x1F\nb: 1e10\nc: +1\nd: .5\ne: 1_000\nf: &n 007\ng: *n\n");
    seed("yaml_reader", "block_scalars", "literal: |\n  line one\n  line two\nfolded: >-\n  folded\n  text\n");
    seed("yaml_reader", "alias_bomb",
         "a: &a [x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
         "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
         "e: [*d, *d, *d, *d, *d, *d, *d, *d, *d]\n");
    seed("yaml_reader", "deep", QByteArray(600, '[') + QByteArray(600, ']'));
    seed("yaml_reader", "two_documents", "a: 1\n---\nb: [\n");
    seed("yaml_reader", "broken", "proxies:\n  - name: a\n   type: ss\n");
    seed("yaml_reader", "empty", "");
}

void coreLineSeeds()
{
    ActionResult reply{ActionMethod::getConfig, Json("{\"mixed-port\":7890}"), QStringLiteral("7"), ResultType::success};
    ActionResult event{ActionMethod::message, toJson(CoreEvent{CoreEventType::log, {{"LogLevel", "info"}, {"Payload", "up"}}}),
                       QString(), ResultType::success};
    ActionResult secret{ActionMethod::validateConfig,
                        Json(R"({"vault":{"v":1,"name":".handoff-0a.bin","format":"gzip-aesgcm-v1","key":"c2VjcmV0"}})"),
                        QStringLiteral("8"), ResultType::error};
    const QByteArray a = text(toJson(reply).dump());
    const QByteArray b = text(toJson(event).dump());
    const QByteArray c = text(toJson(secret).dump());
    seed("core_lines", "lf", '\0' + a + '\n' + b + '\n');
    seed("core_lines", "crlf_chunked", '\x05' + a + "\r\n" + b + "\r\n" + c + "\r\n");
    seed("core_lines", "lone_cr_unterminated", '\x33' + a + '\r' + b + '\r' + c);
    seed("core_lines", "invalid_utf8", '\x07' + a + "\n\xff\xfe{}\n\xe0\x80\x80\n\xed\xa0\x80\n" + b + "\n");
    seed("core_lines", "split_multibyte", "\x01{\"method\":\"message\",\"data\":\"\xe4\xbd\xa0\xf0\x9f\x98\x80\",\"id\":\"\"}\n");
    seed("core_lines", "not_messages", "\x02[]\n{}\n{\"method\":\"nope\"}\n{\"method\":\"message\",\"id\":\"\",\"data\":{}}\n");
}

void chainExitSeeds()
{
    ChainExitNode node{.displayName = "home", .type = "socks5", .server = "exit.example", .port = 1080,
                       .rawProxyFields = Json{{"name", "exit"}, {"type", "socks5"}, {"udp", true}},
                       .lastTestEpochMs = 1700000000000, .allowUdpDirect = true};
    seed("chain_exit_file", "v2_record", text(chainExitNodeToJson(node).dump()));
    Json v1 = chainExitNodeToJson(node);
    v1["v"] = 1;
    v1["type"] = "ss";
    seed("chain_exit_file", "v1_record", text(v1.dump()));
    seed("chain_exit_file", "not_an_object", "[1,2]");
}

void sealedSeeds()
{
    const QByteArray document = text(yaml::write(subscription()));
    seed("sealed_blob", "sealed_profile", fuzz::sealUnderFuzzKey(document));
    seed("sealed_blob", "sealed_empty", fuzz::sealUnderFuzzKey(QByteArray()));
    seed("sealed_blob", "too_short", QByteArray(27, '\x01'));
    seed("sealed_blob", "plaintext", document);

    seed("profile_readability", "sealed_profile", fuzz::sealUnderStorageKey(document));
    seed("profile_readability", "sealed_under_other_key", fuzz::sealUnderFuzzKey(document));
    seed("profile_readability", "too_short", QByteArray(27, '\x01'));
    seed("profile_readability", "empty", QByteArray());
}

void sidecarSeeds()
{
    for (const qint64 id : {qint64(3), qint64(200)}) {
        const QByteArray mainCipher = fuzz::sealUnderFuzzKey(QByteArray("main document ") + QByteArray::number(id));
        const QByteArray payload = fuzz::sealUnderFuzzKey(QByteArray(40, 'p'));
        const QString key = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
        const QByteArray sidecar = fuzz::encodeSidecarUnderFuzzKey(mainCipher, payload, key, id);
        const QByteArray input = QByteArray(1, char(id)) + char(mainCipher.size() - 28) + mainCipher + sidecar;
        seed("vault_sidecar", id == 3 ? "sidecar_3" : "sidecar_200", input);
    }
    seed("vault_sidecar", "magic_only", QByteArray(1, '\x01') + QByteArray(1, '\0') + QByteArray(28, 'm') +
                                            "QXV2DR01" + QByteArray(8, '\0'));
}

void packSeeds()
{
    const QByteArray document = text(yaml::write(subscription()));
    seed("handoff_pack", "document", document);
    seed("handoff_pack", "gzipped", *gzipCompress(document));
    seed("handoff_pack", "gzipped_empty", *gzipCompress(QByteArray()));
    seed("handoff_pack", "gzip_bomb", *gzipCompress(QByteArray(4 << 20, '\0'), 9));

    seed("vault_replies", "empty", "");
    seed("vault_replies", "decrypt", "@vault:v1:envelope:decrypt:authentication failed");
    seed("vault_replies", "no_colon", "@vault:v1:envelopemalformed");
    seed("vault_replies", "empty_kind", "@vault:v1:envelope:empty");
    seed("vault_replies", "other", "yaml: line 3: mapping values are not allowed");
    seed("vault_replies", "handoff_name", ".handoff-0123456789abcdef01234567.bin");
}

void recordSeeds()
{
    Config config;
    config.currentProfileId = 4;
    config.overrideDns = true;
    seed("app_config", "defaults", text(configToJson(Config{}).dump()));
    seed("app_config", "changed", text(configToJson(config).dump()));
    seed("app_config", "unknown_theme", R"({"themeProps":{"primaryColor":"x"},"appSettingProps":{"dashboardWidgets":["nope"]}})");

    seed("core_config", "defaults", text(clashConfigToJson(ClashConfig{}).dump()));
    seed("core_config", "subscription", text(subscription().dump()));
    seed("core_config", "wrong_types", R"({"mixed-port":"x","tun":7,"dns":[],"find-process-mode":"sometimes"})");

    Profile profile;
    profile.id = 12;
    profile.label = QStringLiteral("Work");
    profile.url = QStringLiteral("https://127.0.0.1/sub?token=t");
    profile.lastUpdateDate = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.006Z"), Qt::ISODateWithMs);
    profile.subscriptionInfo = SubscriptionInfo{};
    profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("hk-1"));
    profile.unfoldSet.insert(QStringLiteral("Auto"));
    profile.order = 2;
    seed("profile_record", "defaults", text(profileToJson(Profile{}).dump()));
    seed("profile_record", "filled", text(profileToJson(profile).dump()));
    UserInfo user;
    user.id = 1;
    user.email = QStringLiteral("demo@brindlewave.test");
    user.planName = QStringLiteral("标准套餐");
    user.planType = QStringLiteral("P");
    user.planExpire = 1782000000;
    user.transferTotal = 107374182400;
    user.serviceClass = 3;
    user.hasBought = true;
    user.suspendReason = QStringLiteral("x");
    seed("user_info", "written", text(toJson(user).dump()));
    seed("user_info", "loose", R"({"id":"1","email":"a@b.c","plan_name":"","plan_expire":0,"transfer_used":0,)"
                               R"("transfer_total":0,"class":"3","has_bought":"TRUE ","device_count":"7","payback_rate":1})");
    seed("user_info", "missing", R"({"id":1,"email":"a@b.c"})");
    seed("register_urls", "written",
         registerUrlsText({{QStringLiteral("官网"), QStringLiteral("https://a.test")}, {}}).toUtf8());
    seed("register_urls", "object", R"({"label":"a","url":"b"})");
    seed("register_urls", "texts", R"(["a"])");
    const QByteArray userinfo(1, '\x00');
    const QByteArray disposition(1, '\x01');
    seed("download_headers", "userinfo", userinfo + "upload=1; download=2; total=3; expire=4");
    seed("download_headers", "trailing", userinfo + "upload=1; download=2;");
    seed("download_headers", "encoded", disposition + "attachment; filename*=UTF-8''%E9%85%8D%E7%BD%AE.yaml");
    seed("download_headers", "quoted", disposition + "attachment; filename=\"a \\\"b\\\".yaml\"");
    seed("profile_record", "fractions", R"({"id":12.9,"autoUpdateDuration":1e18,"order":-3.5,"lastUpdateDate":"2026-13-40"})");

    TrackerInfo info;
    info.id = QStringLiteral("c1");
    info.upload = 10;
    info.download = 20;
    info.start = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.000Z"), Qt::ISODateWithMs);
    info.chains = {QStringLiteral("hk-1"), QStringLiteral("Proxy")};
    info.rule = QStringLiteral("MATCH");
    const Json list = {{"connections", {toJson(info), toJson(TrackerInfo{})}}};
    seed("connections", "two", text(list.dump()));
    seed("connections", "null_list", R"({"connections":null})");
    seed("connections", "missing", R"({"downloadTotal":0})");
    seed("connections", "empty", "");

    seed("external_providers", "two", R"([{"name":"p1","type":"Proxy","count":3,"vehicle-type":"HTTP",
        "update-at":"2026-01-01T00:00:00Z"},
        {"name":"rules","type":"Rule","vehicle-type":"File","update-at":"2026-01-01T08:00:00.123456789+08:00"}])");
    seed("external_providers", "empty_list", "[]");
    seed("external_providers", "not_a_list", R"({"name":"p"})");
}

void preferenceSeeds()
{
    const QString path = Paths::appSupportDir() + QStringLiteral("/seed-preferences.json");
    QFile::remove(path);
    {
        JsonFilePreferences prefs(path);
        bool stored = prefs.setString(QStringLiteral("config"), QString::fromStdString(configToJson(Config{}).dump()));
        stored = prefs.setInt(QStringLiteral("config_version"), 3) && stored;
        stored = prefs.setBool(QStringLiteral("first_run_done"), true) && stored;
        stored = prefs.setDouble(QStringLiteral("window_scale"), 1.25) && stored;
        stored = prefs.setStringList(QStringLiteral("recent"), {QStringLiteral("a"), QStringLiteral("b")}) && stored;
        if (!stored)
            fuzz::fail(__FILE__, __LINE__, "seed preferences not stored");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz::fail(__FILE__, __LINE__, "seed preferences not read");
    seed("stored_preferences", "written", file.readAll());
    seed("stored_preferences", "not_an_object", "[1, 2]");
    seed("stored_preferences", "truncated", "{\"config\": \"{\\\"a\\\"");
    seed("stored_preferences", "empty", "");
}

void handoffSeeds()
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    MacosUpdateHandoffRecord record;
    record.revision = 3;
    record.updatedAt = t;
    InstallAttempt attempt;
    attempt.attemptId = QStringLiteral("sha256:00ff");
    attempt.createdAt = t;
    attempt.install.rawStatus = QStringLiteral("chmod_failed");
    attempt.install.evidence = installEvidenceFor(attempt.install.rawStatus);
    attempt.install.authorizationCommandEvidence = authorizationEvidenceFor(attempt.install.rawStatus);
    attempt.install.truncatedFields = {QStringLiteral("helper_log")};
    attempt.settlements.append(*makeMacosConfirmSettlement(
        QStringLiteral("a-b-1-c"), t, 7890, Json{{"observation_id", 1}, {"was_current_at_settlement", true}},
        MacosProxyReadback::notApplied, t, false, false, MacosProxyReadback::shadowedByAutoConfig, t));
    record.attempts.append(attempt);
    record.unassociated.append(makeG1SkipSettlement(QStringLiteral("a-b-2-d"), t, 7890, std::nullopt));
    seed("handoff_record", "written", text(encodeHandoffRecord(record).dump()));
    seed("handoff_record", "fresh", text(encodeHandoffRecord(MacosUpdateHandoffRecord{}).dump()));
    seed("handoff_record", "newer_schema", R"({"schema_version":2,"attempts":[],"unassociated":[]})");
}

void bulkRuleSeeds()
{
    seed("bulk_rule_lines", "mixed", "# office\r\n+ chat.example.com\n- 10.0.0.0/8\n!ads\n\n*.corp.example.com\nhttps://www.example.org:8443/a?b#c\n");
    seed("bulk_rule_lines", "addresses", "1.2.3.4\n2001:db8::1\nfd00::/8\n10.0.0.0/40\nbad_host!.com\n+\n");
}

void ruleDialogSeeds()
{
    seed("rule_dialog_text", "cidr", "10.0.0.0/8");
    seed("rule_dialog_text", "quoted_path", "\"C:\\Program Files\\Feishu\\Feishu.exe\"");
    seed("rule_dialog_text", "url", "https://www.example.com:8080/path");
    seed("rule_dialog_text", "app", "  WeChat ");
}

void exitNodeSeeds()
{
    const ExitNodeParseResult ss = parseExitNodePaste(QStringLiteral(
        "name: home\ntype: ss\nserver: 127.0.0.1\nport: 8388\ncipher: aes-256-gcm\npassword: p\n"));
    if (!ss.ok)
        fuzz::fail(__FILE__, __LINE__, "seed exit node not valid");
    seed("exit_node_paste", "normalised_entry", text(yaml::toYamlText(ss.entry)));
    seed("exit_node_paste", "proxies_socks5",
         "proxies:\n  - name: s\n    type: SOCKS5\n    server: ' h '\n    port: '1080'\n    username: u\n"
         "    password: '123'\n    udp: false\n    tls: true\n    headers: {Host: h}\n    routing-mark: 7\n");
    seed("exit_node_paste", "http_flow", "- {type: http, server: h, port: 8080, udp: false, dialer-proxy: x}\n");
    seed("exit_node_paste", "vmess_nested",
         "type: vmess\nserver: v\nport: 443\nuuid: id\nws-opts:\n  path: /x\n  headers: {Host: v}\n");
    seed("exit_node_paste", "bare_number_password", "type: socks5\nserver: h\nport: 1\nusername: u\npassword: 123456\n");
    seed("exit_node_paste", "broken", "type: trojan\nserver: h\npassword: !!int secret\nport: [1\n");
    seed("exit_node_paste", "deep", QByteArray(600, '[') + QByteArray(600, ']'));
    seed("exit_node_paste", "empty", "  \n");
}

void proxyLineSeeds()
{
    // The first byte is the target's TLS choice; the line follows.
    seed("proxy_line", "socks5_url", QByteArray(1, char(1)) + "socks5://alice:p%40ss@1.2.3.4:1080");
    seed("proxy_line", "https_ipv6", QByteArray(1, char(1)) + "https://u:%E5%AF%86%E7%A0%81@[2001:db8::1]:443/path");
    seed("proxy_line", "four_parts", QByteArray(1, char(0)) + "proxy.example.com:1080:alice:s3cret");
    seed("proxy_line", "host_port", QByteArray(1, char(0)) + " 1.2.3.4:1080  socks5://second:2");
    seed("proxy_line", "unbracketed_ipv6", QByteArray(1, char(0)) + "socks5://u:p@2001:db8::1:1080");
}

// Self-update: the update check's reply data and the records it keeps.
void updateSeeds()
{
    seed("update_check_reply", "offer",
         R"({"has_update":true,"version":"1.4.2","version_code":141,"update_type":"recommended","changelog":"fixes",)"
         R"("download":{"url":"https://brindlewave.test/downloads/Brindlewave-1.4.2.dmg","mirrors":["https://m.brindlewave.test/a.dmg"],)"
         R"("file_size":4096,"sha256":"ab12"},"fallback_page":"https://brindlewave.test/download",)"
         R"("arch_downloads":{"arm64":{"url":"https://brindlewave.test/a-arm64.dmg","sha256":"cd","mirrors":[]},)"
         R"("amd64":{"url":"https://brindlewave.test/a-amd64.zip","sha256":"ef","mirrors":[]}}})");
    seed("update_check_reply", "lenient",
         R"({"has_update":true,"version":"1.10+7","version_code":"150","download":null,)"
         R"("portable_download":{"url":"https://h/p.zip","file_size":"9"},"arch_downloads":[1]})");
    seed("update_check_reply", "malformed", R"({"version":"1.4.2-beta","download":"x.dmg","version_code":140.0})");
    seed("update_check_reply", "no_update", R"({"has_update":false})");

    PendingDownloadMeta ready;
    ready.versionCode = 150;
    ready.versionName = QStringLiteral("1.5.0");
    ready.expectedSha256 = QStringLiteral("sha256:ab12cd34");
    ready.filePath = QStringLiteral("/tmp/Brindlewave-1.5.0.dmg");
    ready.fileSize = 4096;
    ready.completedAtMs = 1767225600000;
    seed("update_records", "ready", QByteArray(1, char(0)) + pendingDownloadMetaText(ready).toUtf8());
    PendingDownloadMeta paused = ready;
    paused.pausedOffset = 1024;
    paused.expectedContentLength = 4096;
    paused.etag = QStringLiteral("\"e1\"");
    paused.lastModified = QStringLiteral("Thu, 01 Jan 2026 00:00:00 GMT");
    paused.lastMirrorUrl = QStringLiteral("https://m.brindlewave.test/Brindlewave-1.5.0.dmg");
    paused.lastMirrorSniBypass = true;
    seed("update_records", "paused", QByteArray(1, char(0)) + pendingDownloadMetaText(paused).toUtf8());
    seed("update_records", "schema_3", QByteArray(1, char(0)) + R"({"schema_version":3,"version_code":150})");
    seed("update_records", "hint", QByteArray(1, char(1)) + R"({"version_code":150,"urgency":"urgent","received_at":1767225600000})");
    seed("update_records", "hint_bad_urgency", QByteArray(1, char(1)) + R"({"version_code":150,"urgency":"Urgent"})");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    bw::fuzz::ensureApp();
    g_root = QString::fromLocal8Bit(argv[1]);
    yamlSeeds();
    coreLineSeeds();
    sealedSeeds();
    chainExitSeeds();
    sidecarSeeds();
    packSeeds();
    recordSeeds();
    preferenceSeeds();
    handoffSeeds();
    exitNodeSeeds();
    bulkRuleSeeds();
    proxyLineSeeds();
    ruleDialogSeeds();
    updateSeeds();
    return 0;
}
