// Writes the seed corpus of every target into the folder given (one folder
// per target), from the code under test: what the app writes, seals and packs
// itself, plus the edge cases the tests use. Run by scripts/fuzz --seeds.

#include "account/secure_blob_store.h"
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
#include "rules/internal_network_service.h"
#include "rules/user_rule.h"
#include "shop/custom_plan_purchase_store.h"
#include "storage/db/database_rows.h"
#include "storage/db/profile_rows.h"
#include "storage/vault/sealed_blob.h"
#include "system_proxy/handoff_record.h"
#include "update/dmg_installer.h"
#include "update/post_update_notice.h"
#include "update/update_store.h"
#include "targets/sql_row_form.h"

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

// Texts a YAML 1.1 reader takes for other types, as values and keys.
const char *const kYaml11Forms =
    "a: '1_000'\nb: \"12_3\"\nc: '1:20'\nd: '0b101'\ne: '2001-12-14'\nf: '<<'\ng: '='\nh: '1_000.5'\n"
    "'1_000': x\n\"2001-12-14 21:59:43.10 -5\": y\nplain: [1_000, 1:20, 0b101, 2001-12-14, 1.]\n";
// Texts that begin with the mark of a number kept as its text, or take the
// kept form.
const char *const kKeptMarkInText = "a: \"\\uFDD00123\"\nb: \"\\uFDD0\\uFDD01_000\"\nc: \xEF\xB7\x90" "0x1F\n"
                                    "d: 0123\n\"\\uFDD00123\": k\ne: \"\\uFDD00123\\uFDD0\"\n"
                                    "f: \xEF\xB7\x90\xEF\xB7\x90" "1_000\xEF\xB7\x90\n";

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
    seed("yaml_reader", "yaml11_forms", kYaml11Forms);
    seed("yaml_reader", "kept_mark_in_text", kKeptMarkInText);

    seed("yaml_subset", "subscription", text(document));
    seed("yaml_subset", "flow_lines",
         "proxies:\n  - {name: 🇭🇰 香港 01, server: hk.example, port: 443, type: vmess, ws-opts: {path: /ray?ed=2048}}\n"
         "  - {name: 'jp 2', server: \"jp.example\", port: 8443, alpn: [h2, http/1.1]}\n"
         "proxy-groups:\n- name: g\n  proxies:\n  - 🇭🇰 香港 01\n  -\n  - jp 2 # last\nrules: []\n");
    seed("yaml_subset", "nesting",
         "---\na:\n  - k:\n    - x\n    j: {}\n  -\n    deep:\n      deeper: ~\nb: [[1, [2]], {c: [d]}]\n");
    seed("yaml_subset", "yaml11_forms", kYaml11Forms);
    seed("yaml_subset", "kept_mark_in_text", kKeptMarkInText);
    seed("yaml_subset", "scalars",
         "a: 0x1F\nb: 0123\nc: 1_000\nd: .nan\ne: 'yes'\nf: \"\"\ng: -x\nh: url://x:1/#z\n<<: {m: 1}\na: twice\n");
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
    seed("core_lines", "past_the_cap", "\x09ok\n" + QByteArray(40, 'x') + "\nnot read\r\n" + a + "\n");
    seed("core_lines", "not_messages", "\x02[]\n{}\n{\"method\":\"nope\"}\n{\"method\":\"message\",\"id\":\"\",\"data\":{}}\n");
    seed("core_lines", "numbers",
         "\x04{\"method\":\"getConfig\",\"id\":\"9\",\"data\":[0.000000000000000000000000,-0e-30,2e-324,4.9e-324,"
         "18446744073709551616,-9223372036854775809,-0,12.5e-1]}\n[1e400]\n");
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
    seed("proxies_reply", "usual",
         R"({"method":"getProxies","data":{"proxies":{"DIRECT":{"name":"DIRECT","type":"Direct","udp":true},)"
         R"("G":{"name":"G","type":"Selector","all":["DIRECT","a"],"now":"a","hidden":false,"icon":"",)"
         R"("testUrl":"http://t.test/","history":[{"delay":5}]},"a":{"name":"a","type":"Trojan","extra":{}}},)"
         R"("all":["DIRECT","G","a"]},"id":"getProxies#1"})");
    seed("proxies_reply", "wrong_kinds",
         R"({"data":{"proxies":{"G":{"name":"G","type":"URLTest","all":[1,"a"],"hidden":"no","now":null},)"
         R"("a":5,"a":{"type":"Direct"}},"all":["G","a"]},"method":"getProxies","id":"x","code":0})");
    seed("proxies_reply", "other_method", R"({"method":"getConnections","data":{"proxies":{},"all":[]},"id":"x"})");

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
    seed("update_records", "notice",
         QByteArray(1, char(4)) +
             QByteArray::fromStdString(postUpdateNoticeRecord(149, 150, QStringLiteral("1.5.0"), 1767225600000).dump()));
    seed("update_records", "notice_schema_2",
         QByteArray(1, char(4)) + R"({"schema_version":2,"target_build":150,"target_version":"1.5.0","armed_at":1})");

    const QByteArray attach =
        "<plist version=\"1.0\">\n<dict>\n\t<key>system-entities</key>\n\t<array>\n\t\t<dict>\n"
        "\t\t\t<key>dev-entry</key>\n\t\t\t<string>/dev/disk4s1</string>\n"
        "\t\t\t<key>mount-point</key>\n\t\t\t<string>/Volumes/Brindlewave 1</string>\n"
        "\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
    seed("installer_tool_output", "attach", QByteArray(1, char(0)) + QByteArray(1, char(0)) + attach);
    seed("installer_tool_output", "attach_outside",
         QByteArray(2, char(0)) + "<key>mount-point</key><string>/Volumes/../private/tmp</string>");
    seed("installer_tool_output", "defaults", QByteArray(1, char(1)) + QByteArray(1, char(0)) + "brindlewave\n");
    seed("installer_tool_output", "id", QByteArray(1, char(2)) + QByteArray(1, char(0)) + "  staff \n");
}

void downloadSeeds()
{
    seed("update_records", "backoff", QByteArray(1, char(2)) + R"({"count":2,"next_retry_at_ms":1767227400000,"last_reason":"all mirrors failed"})");
    seed("update_records", "backoff_stopped", QByteArray(1, char(2)) + R"({"count":4,"next_retry_at_ms":0,"last_reason":"exception: x"})");
    seed("update_records", "backoff_text_count", QByteArray(1, char(2)) + R"({"count":"2"})");
    seed("update_records", "sticky", QByteArray(1, char(3)) + QByteArray("\0\0\x07\x08", 4) + "DL2.brindlewave.test");
    seed("update_records", "sticky_foreign", QByteArray(1, char(3)) + QByteArray(4, char(0)) + "evil.test");

    seed("mirror_headers", "retry_after", QByteArray(1, char(0)) + "120");
    seed("mirror_headers", "retry_after_date", QByteArray(1, char(0)) + "Wed, 21 Oct 2026 07:28:00 GMT");
    seed("mirror_headers", "content_length", QByteArray(1, char(1)) + "262144");
    seed("mirror_headers", "content_range", QByteArray(1, char(2)) + QByteArray("\0\0\x27\x10", 4) + "bytes 10000-262143/262144");
    seed("mirror_headers", "accept_ranges", QByteArray(1, char(3)) + "bytes");
    seed("mirror_headers", "url", QByteArray(1, char(4)) + "https://dl1.brindlewave.test/downloads/Brindlewave-1.5.0.dmg\n1.5.0");
    seed("mirror_headers", "url_traversal", QByteArray(1, char(4)) + "https://dl1.brindlewave.test/a/..%2F..%2Fetc%2Fpasswd\n../1.5 beta");
    seed("mirror_headers", "url_dots", QByteArray(1, char(4)) + "https://dl1.brindlewave.test/a/%2E%2E\n1.5");
    seed("mirror_headers", "url_nul", QByteArray(1, char(4)) + "https://dl1.brindlewave.test/x%00.dmg\n1.5\\0");

    // The root script's marker, as it prints it, and its near misses.
    seed("helper_marker", "ok",
         "{\n  \"status\": \"ok\",\n  \"err\": \"\",\n  \"backup\": \"/Applications/Brindlewave.app.bak.1767225000\",\n"
         "  \"expected_version\": \"2.0.0\",\n  \"expected_build\": 130,\n"
         "  \"helper_log\": \"/tmp/vornell_dmg_x/update.log\",\n  \"queued_at\": 1767225000\n}\n");
    seed("helper_marker", "cp_failed",
         R"({"status":"cp_failed","err":"cp: \"x\"\n\t","backup":"","expected_version":"2.0.0",)"
         R"("expected_build":"130","helper_log":"/Users/u/Library/macos_update_helper_1767225000.log","queued_at":"9e99"})");
    seed("helper_marker", "surrogate_cut",
         QByteArray(R"({"status":")") + QByteArray(63, 'a') + "\xf0\x9f\x98\x80tail\",\"queued_at\":8640000000001}");
    seed("helper_marker", "not_text", R"({"status":"ok","backup":["x"]})");
    seed("helper_marker", "bad_utf8", "{\"status\":\"ok\",\"err\":\"\xff\"}");
    seed("upgrade_outcome", "failed_once",
         R"({"status":"failedOnce","version":"2.0.0","build":130,"count":1,"detected_at":1767225600,"purge_attempts":0})");
    seed("upgrade_outcome", "lenient",
         R"({"status":"breakerTripped","version":null,"build":"131","count":2.7,"detected_at":-1,"purge_attempts":"3"})");
    seed("upgrade_outcome", "none", R"({"status":"none"})");
}

void replySeeds()
{
    seed("api_envelope", "success",
         R"({"code":0,"message":"ok","data":{"token":"t"},"meta":{"server_time":1767000000,"api_domains":["127.0.0.1"],)"
         R"("subscription_revision":"7","proxy_to_line_id_map":{"hk-1":"12","jp 2":3,"bad":0},)"
         R"("proxy_to_protocol_map":{"hk-1":" ss ","jp 2":"trojan"},"app_update":{"revision":2,"urgency":"URGENT"},)"
         R"("endpoint_catalog":{"version":3,"site_urls":[{"label":"home","url":"https://127.0.0.1/"}]},)"
         R"("dl_catalog":{"version":"1.2","hosts":[{"host":"DL.example","tier":"1","sni_bypass":"true"}]},)"
         R"("failover_kill_switch":"yes","tier_preference":"relay_first","sniffer_enabled":1}})");
    seed("api_envelope", "business_error", R"({"code":"1012","message":"clock skew","data":null,"meta":{"server_time":"1767000000"}})");
    seed("api_envelope", "bad_meta", R"({"code":0,"message":"","meta":{"api_domains":"127.0.0.1"}})");
    seed("api_envelope", "not_envelope", R"([{"code":0}])");
    seed("api_envelope", "invalid_utf8", "{\"code\":0,\"message\":\"\xff\"}");
    seed("api_envelope", "big_code", R"({"code":99999999999,"message":"x"})");

    seed("api_catalogs", "endpoint",
         R"({"version":"4","ttl_seconds":600,"site_urls":[{"label":"a","url":"https://127.0.0.1/a"},{"label":"empty"}]})");
    seed("api_catalogs", "download",
         R"({"version":"2.0","hosts":[{"host":"Mirror.Example","tier":2,"site":"quenmoor"},{"host":"a/b","tier":1},)"
         R"({"host":"c","tier":100}],"stall_kbps":1,"stall_window_s":"90","min_progress":0.9})");
    seed("api_catalogs", "bad_link", R"({"site_urls":[1]})");

    seed("line_maps", "ids", R"({"hk-1":12,"jp 2":"3","zero":0,"neg":-1,"text":"x","big":"9223372036854775807"})");
    seed("line_maps", "protocols", R"({"hk-1":" ss ","jp 2":"vmess","x":"trojan","y":1})");
    seed("line_recommendation_state", "record",
         R"({"line_dismiss_until":{"5":1767830400000,"x":1,"0":9,"7":"1767830400000"},)"
         R"("switched_away_until":{"5":1.5e12,"9":1769817600000},"global_prompted_at":"1767225600000","extra":[1]})");
    seed("line_recommendation_state", "not_json", "{\"line_dismiss_until\":");

    const Json document = Json::parse(R"({
        "schema_version": 1, "min_supported_build": 0, "policy_revision": 5, "kill_switch": false,
        "scope": {"site": "brindlewave", "user_id": 0, "subscription_revision": 7},
        "global": {"enabled": true, "probe_interval_sec": "120", "probe_urls": ["http://127.0.0.1/204"],
                   "fallback_candidates": [{"line_id": 3, "priority": 1}], "line_class": "premium"},
        "by_protocol": {"ss": {"probe_timeout_ms": 2000}},
        "by_line_id": {"12": {"enabled": false}, "0": {"enabled": true}},
        "class_inference_rules_legacy": {"IPLC": "premium"}})");
    seed("failover_policy", "document", text(document.dump()));
    seed("failover_policy", "newer_schema", R"({"schema_version":9})");
    seed("failover_policy", "wrong_types", R"({"global":{"enabled":"yes","probe_interval_sec":1e300,"probe_urls":"x"}})");

    // The policy fetch: served_document and served_document_own_user are
    // the stand-in service's reply data, kept as files; these are the edges.
    seed("policy_fetch", "empty_object", "{}");
    seed("policy_fetch", "not_an_object", "[1,2]");
    seed("policy_fetch", "text", R"("policy")");
    seed("policy_fetch", "schema_2", R"({"schema_version":2,"policy_revision":5})");
    seed("policy_fetch", "schema_text", R"({"schema_version":"3"})");
    seed("policy_fetch", "other_user", R"({"policy_revision":5,"scope":{"site":"brindlewave","user_id":12}})");
    seed("policy_fetch", "own_user", R"({"policy_revision":6,"scope":{"user_id":"7"},"kill_switch":"true"})");
    seed("policy_fetch", "fetched_epoch", R"({"fetched_at_ms":0,"policy_revision":1})");
    seed("policy_fetch", "fetched_beyond_range", R"({"fetched_at_ms":8640000000000001})");
    seed("policy_fetch", "fetched_negative", R"({"fetched_at_ms":-5,"min_supported_build":"200"})");
    seed("policy_fetch", "cut", R"({"policy_revision":)");

    seed("core_replies", "init_true", QByteArray(1, '\0') + "true");
    seed("core_replies", "init_caps", QByteArray(1, '\x03') + R"({"init":false,"caps":{"handoff":[1,2,"3"],"vault":[1.5,1]}})");
    seed("core_replies", "log", QByteArray(1, '\x01') + R"({"LogLevel":"warning","Payload":"dial tcp 127.0.0.1:1: refused"})");
    seed("core_replies", "log_unknown_level", QByteArray(1, '\x04') + R"({"LogLevel":"loud","Payload":1})");
    seed("core_replies", "traffic", QByteArray(1, '\x02') + R"({"up":1024,"down":2048.5})");
    seed("core_replies", "traffic_null", QByteArray(1, '\x05') + R"({"up":null})");
}

void storedSeeds()
{
    const QByteArray written =
        R"({"v":1,"ts":1767000000000,"site":"brindlewave","fingerprint":"fp-1","install_epoch":"1767000000"})";
    const QByteArray legacy = R"({"v":1,"site":"brindlewave","access_token":"a","refresh_token":"r","fingerprint":""})";
    seed("auth_blob", "written_plain", QByteArray(1, '\x01') + written);
    seed("auth_blob", "legacy_plain", QByteArray(1, '\x01') + legacy);
    seed("auth_blob", "other_site_plain", QByteArray(1, '\x01') + R"({"v":1,"site":"elsewhere"})");
    const SecretBytes key = deriveAuthBlobKey(QString::fromLatin1(kAuthBlobFallbackInput));
    seed("auth_blob", "written_file", QByteArray(1, '\0') + QByteArray("\x01\x00", 2) + aesGcmSeal(written, key));
    seed("auth_blob", "short_file", QByteArray(1, '\0') + QByteArray(20, '\x01'));

    Profile profile;
    profile.id = 12;
    profile.label = QStringLiteral("Work");
    profile.url = QStringLiteral("https://127.0.0.1/sub?token=t");
    profile.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1767000000);
    profile.subscriptionInfo = SubscriptionInfo{};
    profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("hk-1"));
    profile.unfoldSet.insert(QStringLiteral("Auto"));
    const auto rowOf = [](const TableWrite &write, const char *columnList) {
        SqlRow row;
        for (QString name : QString::fromLatin1(columnList).split(QLatin1Char(','))) {
            name = name.trimmed().remove(QLatin1Char('"'));
            SqlValue value;
            for (const ColumnWrite &column : write.columns)
                if (column.column == name)
                    value = column.value;
            row.append(value);
        }
        return row;
    };
    seed("database_rows", "profile",
         QByteArray(1, '\0') + fuzz::writeSqlRow(rowOf(tableWrite(profileToCompanion(profile, 3)), kProfileColumns)));
    seed("database_rows", "profile_defaults",
         QByteArray(1, '\0') + fuzz::writeSqlRow(rowOf(tableWrite(profileToCompanion(Profile{})), kProfileColumns)));
    seed("database_rows", "script",
         QByteArray(1, '\x01') +
             fuzz::writeSqlRow(rowOf(tableWrite(scriptToCompanion(Script{4, QStringLiteral("tidy"),
                                                                         QDateTime::fromSecsSinceEpoch(1767000000)})),
                                     kScriptColumns)));

    UserRule rule;
    rule.id = 1;
    rule.pattern = QStringLiteral("example.com");
    rule.target = UserRuleTarget::proxy;
    rule.createdAt = 1767000000000;
    UserRule keyword = rule;
    keyword.id = 2;
    keyword.pattern = QStringLiteral("tracker");
    keyword.match = UserRuleMatch::keyword;
    keyword.lastError = QStringLiteral("x");
    seed("stored_user_rules", "rules", '\0' + encodeUserRules({rule, keyword}).toUtf8());
    seed("stored_user_rules", "rules_loose",
         QByteArray(1, '\0') + R"([{"id":"3","pattern":"a.b"},{"pattern":"no id"},7,{"id":4,"pattern":"c","match":"nope"}])");
    seed("stored_user_rules", "rules_wrong_kind", QByteArray(1, '\x02') + R"([{"id":5,"pattern":1}])");
    InternalNetworkSettings intranet;
    intranet.domainSuffixes = {QStringLiteral("corp.example"), QStringLiteral("lan")};
    intranet.cidrs = {QStringLiteral("10.0.0.0/8")};
    intranet.useSystemDns = false;
    seed("stored_user_rules", "intranet", '\x01' + encodeInternalNetwork(intranet).toUtf8());
    seed("stored_user_rules", "intranet_loose",
         QByteArray(1, '\x03') + R"({"domainSuffixes":["a",1,null],"cidrs":"x","useSystemDns":"no"})");
}

void toolSeeds()
{
    seed("networksetup_output", "services",
         QByteArray(1, '\0') + "An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Thunderbolt Bridge\nUSB 10/100/1000 LAN\n");
    seed("networksetup_output", "web_proxy", "\x01" "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n");
    seed("networksetup_output", "web_proxy_off", "\x06" "Enabled: No\nServer: \nPort: 0\n");
    seed("networksetup_output", "web_proxy_server_off",
         "\x01" "Enabled: No\nServer: 10.0.0.5\nPort: 3128\nAuthenticated Proxy Enabled: 0\n");
    seed("networksetup_output", "auto_proxy", "\x02" "URL: http://127.0.0.1/pac\nEnabled: Yes\n");
    seed("networksetup_output", "auto_proxy_null", "\x07" "URL: (null)\nEnabled: No\n");
    seed("networksetup_output", "dns", "\x03" "1.1.1.1\n 223.5.5.5 \n");
    seed("networksetup_output", "dns_none", "\x08" "There aren't any DNS Servers set on Wi-Fi.\n");
    seed("networksetup_output", "service_order",
         "\x04" "en1\nAn asterisk (*) denotes that a network service is disabled.\n"
         "(1) Wi-Fi Home\n(Hardware Port: Wi-Fi, Device: en10)\n\n(2) Ethernet\n(Hardware Port: Ethernet, Device: en1)\n\n"
         "(*) Bridge\n(Hardware Port: Bridge, Device: bridge0)\n");

    seed("scutil_output", "applied",
         QByteArray("\x1e\xd2", 2) + "<dictionary> {\n  ExceptionsList : <array> {\n    0 : localhost\n  }\n"
         "  HTTPEnable : 1\n  HTTPPort : 7890\n  HTTPProxy : 127.0.0.1\n  HTTPSEnable : 1\n  HTTPSPort : 7890\n"
         "  HTTPSProxy : 127.0.0.1\n  ProxyAutoConfigEnable : 0\n  SOCKSEnable : 0\n}\n");
    seed("scutil_output", "pac",
         QByteArray("\x1e\xd2", 2) + "<dictionary> {\n  HTTPEnable : 1\n  HTTPPort : 7890\n  HTTPProxy : localhost\n"
         "  HTTPSEnable : 1\n  HTTPSPort : 7890\n  HTTPSProxy : 127.1.2.3\n  ProxyAutoConfigEnable : 1\n"
         "  ProxyAutoConfigURLString : http://127.0.0.1/pac\n}\n");

    seed("ps_output", "listing",
         "COMM\n/sbin/launchd\n/Applications/Other Proxy.app/Contents/MacOS/Other Proxy\n"
         "/Applications/Brindlewave.app/Contents/MacOS/Brindlewave\n/usr/libexec/trustd\nCOMMAND\n");
    seed("netstat_output", "listening",
         QByteArray("\x1e\xd2", 2) + "\nActive Connections\n\n  Proto  Local Address          Foreign Address        State           PID\n"
         "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1004\n"
         "  TCP    127.0.0.1:7890         0.0.0.0:0              LISTENING       5120\n"
         "  TCP    [::]:7890              [::]:0                 LISTENING       x\n");
    seed("stat_output", "authorized", "root:admin -rwsr-xr-x\n");
    seed("stat_output", "not_setuid", "root:admin -rwxr-xr-x\n");
    seed("stat_output", "user", "me:staff -rwsr-xr-x\n");
    seed("codesign_output", "signed",
         QByteArray(1, '\0') + "Executable=/Applications/A.app/Contents/MacOS/A\nIdentifier=com.example.a\nFormat=app bundle\n"
         "Authority=Developer ID Application: Example (AB12CD34EF)\nTeamIdentifier=AB12CD34EF\n");
    seed("codesign_output", "ad_hoc", "\x02" "Executable=/x\nSignature=adhoc\nTeamIdentifier=not set\n");
    seed("codesign_output", "defaults", "\x01" "com.example.brindlewave\n");
    seed("ioreg_output", "listing",
         "+-o J314sAP  <class IOPlatformExpertDevice, id 0x100000204, registered, matched, active, busy 0>\n"
         "    {\n      \"IOPlatformSerialNumber\" = \"C02XXXXX\"\n"
         "      \"IOPlatformUUID\" = \" 0A1B2C3D-0000-4000-8000-00112233AABB \"\n    }\n");
}

void screenSeeds()
{
    seed("hot_key_action", "binding", R"({"action":"mode","key":75,"modifiers":["shift","control"]})");
    seed("hot_key_action", "unbound", R"({"action":"start","modifiers":[]})");
    seed("hot_key_action", "unknown", R"({"action":"fly","key":"x","modifiers":["hyper"]})");
    seed("qr_image", "text_link", "\x01https://127.0.0.1:8080/sub?token=a");
    seed("qr_image", "text_unicode", "\x03\xe8\xae\xa2\xe9\x98\x85 link");
    seed("qr_image", "not_an_image", QByteArray(1, '\0') + "not an image");
    seed("override_script", "rewrite",
         QByteArray(1, '\0') + "function main(config) { config.rules = ['MATCH,Proxy'].concat(config.rules || []); return config; }");
    seed("override_script", "returns_text", QByteArray(1, '\x02') + "function main(config) { return 'x'; }");
    seed("override_script", "throws", QByteArray(1, '\x04') + "function main(config) { throw new Error('no'); }");
    seed("override_script", "endless", QByteArray(1, '\x06') + "function main(config) { for (;;) {} }");
    seed("override_script", "identity_document",
         QByteArray(1, '\x01') + R"({"mixed-port":7890,"proxies":[{"name":"a","1":true}],"dns":{"enable":false},"x":null})");
}

} // namespace

void pendingPurchaseSeeds()
{
    PendingPurchaseRecord r;
    r.site = QStringLiteral("brindlewave");
    r.userId = 7;
    r.idemKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    r.shopId = 1005;
    r.coupon = QStringLiteral("A\"B\\é");
    r.transitionToken = QStringLiteral("tok-1");
    r.expectedAmountFen = 12345;
    r.requestHash = purchaseRequestHash(r.shopId, r.coupon, r.transitionToken, r.expectedAmountFen);
    r.createdAtMs = 1767000000123;
    seed("pending_purchase", "record", QByteArray(1, '\0') + text(recordToJson(r).dump()));
    seed("pending_purchase", "record_bad_key", QByteArray(1, '\0') + R"({"schema":1,"user_id":7,"idem_key":"../x"})");
    seed("pending_purchase", "record_not_json", QByteArray(1, '\0') + R"({"schema":1,)");
    const Json map = {{"brindlewave|7", markerToJson(markerOf(r))}, {"brindlewave|8", 5}};
    seed("pending_purchase", "marker_map", QByteArray(1, '\x01') + text(map.dump()));
    seed("pending_purchase", "marker_map_list", QByteArray(1, '\x01') + "[1,2]");
}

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
    downloadSeeds();
    replySeeds();
    storedSeeds();
    toolSeeds();
    screenSeeds();
    pendingPurchaseSeeds();
    return 0;
}
