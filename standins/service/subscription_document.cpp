/*
 * Builds what one account downloads: the YAML client configuration with its proxies, groups and
 * rules, the traffic figures, and the JSON failover policy. One region table drives it all: it is
 * expanded once into the fixed list of lines, and the YAML groups and the policy's fallbacks are
 * formed by matching region names against it. The YAML can use a generated list of lines instead,
 * for large documents, while the policy stays with the fixed list. Results depend only on the
 * account row and the arguments; the shared state is constant tables.
 */
#include "subscription_document.h"

#include "platform/crypto.h"
#include "platform/yaml.h"

#include <QDateTime>
#include <QHash>

namespace bw::service {

namespace {

// The region text is the key that joins lines, groups and policy entries, so it must be unique in
// the table. The code is used by the failover policy alone.
struct RegionSpec
{
    const char *region;
    const char *flag;
    const char *code;
    // The number of entries is the number of lines, so an empty text still yields one: eight of
    // them give "香港 01" to "香港 08".
    QList<const char *> cities; // empty text = no city in the name
};

// Row and city order decide each line's id, port and protocol. Inserting an entry anywhere but at
// the end shifts all three for the lines after it. The table now gives 36 lines, ids 1001 to 1036.
const QList<RegionSpec> &regionSpecs()
{
    static const QList<RegionSpec> specs = {
        {"香港", "🇭🇰", "HK", {"", "", "", "", "", "", "", ""}},
        {"日本", "🇯🇵", "JP", {"东京", "东京", "东京", "大阪", "大阪", ""}},
        {"美国", "🇺🇸", "US", {"洛杉矶", "洛杉矶", "圣何塞", "纽约", "西雅图", ""}},
        {"新加坡", "🇸🇬", "SG", {"", "", "", ""}},
        {"台湾", "🇹🇼", "TW", {"", "", "", ""}},
        {"韩国", "🇰🇷", "KR", {"首尔", "首尔"}},
        {"英国", "🇬🇧", "GB", {"伦敦", "伦敦"}},
        {"德国", "🇩🇪", "DE", {"法兰克福", "法兰克福"}},
        {"加拿大", "🇨🇦", "CA", {"多伦多", "温哥华"}},
    };
    return specs;
}

// Handed out in rotation by line index. ss and vmess stand here twice, so each gets a third of the
// lines, ssr and anytls a sixth each.
constexpr const char *kTypes[] = {"ss", "vmess", "ssr", "ss", "anytls", "vmess"};
// Groups and rules refer to each other by these exact texts, so they are spelled once here.
constexpr const char *kMainGroup = "🚀 节点选择";
constexpr const char *kAutoGroup = "♻️ 自动选择";
constexpr const char *kDirectGroup = "🎯 全球直连";
constexpr const char *kFinalGroup = "🐟 漏网之鱼";

// A missing, null or non-numeric column counts as 0, which the callers read as no traffic or no
// expiry date.
qint64 num(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<qint64>() : 0;
}

// A per-account secret for the line credentials, so two accounts differ.
std::string secretFor(const Json &account, const SubscriptionLine &line, int length)
{
    // Nothing random goes in, so an account gets the same secret for a line on each download, and
    // renaming the line changes it. The separator keeps id 1 with name "2x" apart from id 12 with
    // name "x".
    const QByteArray seed = QByteArray::number(num(account, "id")) + '|' + line.name.toUtf8();
    return crypto::toHex(crypto::sha256(seed)).left(length).toStdString();
}

std::string uuidFor(const Json &account, const SubscriptionLine &line)
{
    const std::string h = secretFor(account, line, 32);
    // Sets the version digit to 4 and the variant digit to a, as a random UUID has them, and drops
    // hash digits 12 and 16 to make room. A hash of 0123456789abcdef repeated twice becomes
    // 01234567-89ab-4def-a123-456789abcdef.
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-a" + h.substr(17, 3) + "-" +
           h.substr(20, 12);
}

Json proxyOf(const Json &account, const SubscriptionLine &line)
{
    Json p = Json::object();
    p["name"] = toStd(line.name);
    p["type"] = toStd(line.type);
    p["server"] = "127.0.0.1";
    p["port"] = line.port;
    if (line.type == u"ss") {
        p["cipher"] = "aes-128-gcm";
        p["password"] = secretFor(account, line, 24);
        p["udp"] = true;
    } else if (line.type == u"vmess") {
        p["uuid"] = uuidFor(account, line);
        p["alterId"] = 0;
        p["cipher"] = "auto";
        p["udp"] = true;
    } else if (line.type == u"ssr") {
        p["cipher"] = "aes-256-cfb";
        p["password"] = secretFor(account, line, 24);
        p["obfs"] = "plain";
        p["protocol"] = "origin";
    } else {
        // Takes every type not named above. Of the types in kTypes only anytls gets here, so a new
        // protocol needs its own branch or it goes out with these fields.
        p["password"] = secretFor(account, line, 24);
        p["sni"] = "brindlewave.test";
        p["skip-cert-verify"] = true;
    }
    return p;
}

// A generated line: ss under the account's one password, as a service gives
// every line of an account, so 50,000 of them still fit the hand-off's limits.
Json leanProxyOf(const std::string &password, const SubscriptionLine &line)
{
    return {{"name", toStd(line.name)}, {"type", "ss"},           {"server", "127.0.0.1"},
            {"port", line.port},        {"cipher", "aes-128-gcm"}, {"password", password}};
}

SubscriptionLines generatedLines(int count)
{
    SubscriptionLines out;
    out.reserve(count);
    const QList<RegionSpec> &regions = regionSpecs();
    for (int i = 0; i < count; ++i) {
        SubscriptionLine line;
        line.region = QString::fromUtf8(regions.at(i % regions.size()).region);
        // The number runs on across regions, which keeps names unique: with nine regions, 香港 gets
        // 00001, then 00010. Beyond 99999 it just grows wider.
        line.name = line.region + u' ' + QString::number(i + 1).rightJustified(5, u'0');
        line.type = QStringLiteral("ss");
        // Starts far above the fixed lines' ids, so the two sets do not overlap.
        line.lineId = 100001 + i;
        line.port = 21001 + i % 64;
        out.append(line);
    }
    return out;
}

// An entry that exists for its name, which carries a message to the user in the client's list of
// proxies.
Json infoNode(const std::string &name, int port)
{
    return {{"name", name}, {"type", "ss"},       {"server", "127.0.0.1"},
            {"port", port}, {"cipher", "aes-128-gcm"}, {"password", "info"}};
}

} // namespace

const SubscriptionLines &subscriptionLines()
{
    // Built on the first call and shared afterwards, so references to it stay valid for the whole
    // run.
    static const SubscriptionLines lines = [] {
        SubscriptionLines out;
        int index = 0;
        for (const RegionSpec &row : regionSpecs()) {
            // Restarts for each region and counts across its cities, while index runs through the
            // whole table. The first line of 日本 has n 1 and index 8: "日本 东京 01", id 1009, port
            // 21009, type ssr. The first 大阪 line is number 04.
            int n = 0;
            for (const char *city : row.cities) {
                ++n;
                SubscriptionLine line;
                const QString number = QString::number(n).rightJustified(2, u'0');
                line.name = QString::fromUtf8(row.region) + u' '
                            + (*city ? QString::fromUtf8(city) + u' ' : QString()) + number;
                line.region = QString::fromUtf8(row.region);
                line.type = QString::fromLatin1(kTypes[index % std::size(kTypes)]);
                line.lineId = 1001 + index;
                line.port = 21001 + index;
                out.append(line);
                ++index;
            }
        }
        return out;
    }();
    return lines;
}

Json subscriptionInfo(const Json &account)
{
    const qint64 used = num(account, "transfer_used");
    // Only the sum is stored, so a tenth is shown as upload. Download is the remainder rather than
    // nine tenths, so both add up exactly: 1005 gives 100 and 905.
    return {{"upload", used / 10}, {"download", used - used / 10}, {"total", num(account, "transfer_total")},
            {"expire", num(account, "plan_expire")}};
}

std::string subscriptionYaml(const Json &account, const QString &probeUrl, int generated, int generatedRules)
{
    // Zero or a negative count selects the fixed lines.
    const SubscriptionLines lines = generated > 0 ? generatedLines(generated) : subscriptionLines();
    // Not a real line: its name only feeds the hash, giving one password for all generated lines
    // with a single hash per document.
    SubscriptionLine accountWide;
    accountWide.name = QStringLiteral("every line");
    const std::string leanPassword = secretFor(account, accountWide, 24);
    Json proxies = Json::array();
    const qint64 total = num(account, "transfer_total");
    // An account over its quota shows 0.00 GB instead of a negative amount.
    const qint64 left = std::max<qint64>(0, total - num(account, "transfer_used"));
    const QString expiry = num(account, "plan_expire") > 0
                               ? QDateTime::fromSecsSinceEpoch(num(account, "plan_expire"), Qt::UTC)
                                     .toString(QStringLiteral("yyyy-MM-dd"))
                               : QStringLiteral("长期有效");
    // The info entries use port 21000, one below the first line's. They are left out of allNames,
    // so no group offers them and the automatic choice cannot land on them.
    proxies.push_back(infoNode("剩余流量：" + QString::number(double(left) / (1024.0 * 1024 * 1024), 'f', 2)
                                                  .toStdString() + " GB",
                               21000));
    proxies.push_back(infoNode("套餐到期：" + expiry.toStdString(), 21000));
    Json allNames = Json::array();
    for (const SubscriptionLine &line : lines) {
        proxies.push_back(generated > 0 ? leanProxyOf(leanPassword, line) : proxyOf(account, line));
        // Collected beside the proxies so that the groups name only entries that exist in this
        // document.
        allNames.push_back(toStd(line.name));
    }

    Json groups = Json::array();
    Json mainMembers = Json::array({kAutoGroup});
    // These names must match, character for character, the region groups added further down.
    for (const RegionSpec &row : regionSpecs())
        mainMembers.push_back(std::string(row.flag) + " " + row.region);
    for (const Json &n : allNames)
        mainMembers.push_back(n);
    mainMembers.push_back("DIRECT");
    groups.push_back({{"name", kMainGroup}, {"type", "select"}, {"proxies", mainMembers}});
    groups.push_back({{"name", kAutoGroup},
                      {"type", "url-test"},
                      {"url", toStd(probeUrl)},
                      {"interval", 300},
                      {"tolerance", 50},
                      {"proxies", allNames}});
    // One pass over the lines for all regions' groups: a pass per region
    // would cost regions times lines.
    QHash<QString, Json> byRegion;
    for (const SubscriptionLine &line : lines) {
        // The hash has no useful order, so it only collects members; the groups are written later
        // in table order.
        Json &members = byRegion[line.region];
        if (members.is_null())
            members = Json::array();
        members.push_back(toStd(line.name));
    }
    for (const RegionSpec &row : regionSpecs())
        groups.push_back({{"name", std::string(row.flag) + " " + row.region},
                          {"type", "select"},
                          {"proxies", byRegion.value(QString::fromUtf8(row.region), Json::array())}});
    // This group and the next offer the same two choices in opposite order, so the first entry
    // differs. The main group lists neither of them, so the references form no loop.
    groups.push_back({{"name", kDirectGroup}, {"type", "select"}, {"proxies", Json::array({"DIRECT", kMainGroup})}});
    groups.push_back({{"name", kFinalGroup}, {"type", "select"}, {"proxies", Json::array({kMainGroup, "DIRECT"})}});

    Json doc = Json::object();
    doc["mixed-port"] = 7890;
    doc["allow-lan"] = false;
    doc["mode"] = "rule";
    doc["log-level"] = "info";
    doc["proxies"] = proxies;
    doc["proxy-groups"] = groups;
    Json rules = Json::array();
    // The kinds a large public rule set is made of, each sending its traffic
    // to the main or the direct group.
    for (int i = 0; i < generatedRules; ++i) {
        const std::string n = QString::number(i + 1).rightJustified(5, u'0').toStdString();
        // The target changes in steps of three and the kind in steps of four, so within twelve
        // rules each kind is paired with both targets.
        const std::string target = i % 3 == 0 ? kDirectGroup : kMainGroup;
        switch (i % 4) {
        case 0:
            rules.push_back("DOMAIN-SUFFIX,r" + n + ".example.test," + target);
            break;
        case 1:
            rules.push_back("DOMAIN-KEYWORD,kw" + n + "," + target);
            break;
        case 2:
            rules.push_back("DOMAIN,host" + n + ".example.test," + target);
            break;
        default:
            rules.push_back("IP-CIDR,10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".0/24," +
                            target + ",no-resolve");
            break;
        }
    }
    // Added after the generated rules because the first matching rule wins and MATCH takes
    // everything: a rule placed behind it would never be reached.
    for (const std::string &rule : {"DOMAIN-SUFFIX,brindlewave.test," + std::string(kDirectGroup),
                                    "DOMAIN-KEYWORD,google," + std::string(kMainGroup),
                                    "DOMAIN-SUFFIX,github.com," + std::string(kMainGroup),
                                    "GEOIP,CN," + std::string(kDirectGroup), "MATCH," + std::string(kFinalGroup)})
        rules.push_back(rule);
    doc["rules"] = std::move(rules);
    return yaml::write(doc);
}

Json failoverPolicyDocument(const Json &account, qint64 policyRevision, const QString &probeUrl)
{
    Json global = {
        {"enabled", true},
        {"entry_failover_enabled", true},
        {"region_failover_enabled", true},
        {"probe_interval_sec", 180},
        {"probe_jitter_sec", 30},
        {"probe_timeout_ms", 5000},
        {"verify_burst_count", 3},
        {"verify_burst_timeout_ms", 5000},
        {"revert_initial_sec", 60},
        {"revert_max_sec", 600},
        {"revert_consec_ok", 2},
        {"max_switches_per_24h", 4},
        {"probe_urls", Json::array({toStd(probeUrl)})},
        {"line_class", "standard"},
        // The entry mode switch, under the name the client reads.
        {"replica_entry_mode", true},
        {"entry_degraded_delay_ms", 1500},
        {"entry_degraded_consec_count", 2},
        {"entry_switch_cap_per_24h", 12},
    };
    // Each line falls back to the other lines of its region, nearest first.
    Json byLine = Json::object();
    // The fixed lines, even when the account's YAML was made from generated ones.
    const SubscriptionLines &lines = subscriptionLines();
    for (const SubscriptionLine &line : lines) {
        Json candidates = Json::array();
        int priority = 0;
        for (const SubscriptionLine &other : lines)
            if (other.region == line.region && other.lineId != line.lineId)
                candidates.push_back({{"line_id", other.lineId}, {"priority", priority++}});
        QString code;
        for (const RegionSpec &row : regionSpecs())
            if (line.region == QString::fromUtf8(row.region))
                code = QString::fromLatin1(row.code);
        // The id becomes text because JSON object keys are strings. The region code in lower case
        // names the failover group, so all lines of 香港 share "hk".
        byLine[std::to_string(line.lineId)] = {{"line_class", line.region == u"香港" ? "premium" : "international"},
                                               {"failover_group_id", toStd(code.toLower())},
                                               {"fallback_candidates", candidates},
                                               {"region_code", toStd(code)}};
    }
    // Between accounts only the two scope values differ; the revision and the probe address come
    // from the caller, and the rest is constant. For ssr the probe timeout is listed as 6000
    // against the global 5000.
    return {{"schema_version", 1},
            {"min_supported_build", 0},
            {"scope",
             {{"site", "brindlewave"},
              {"user_id", num(account, "id")},
              {"subscription_revision", num(account, "subscription_revision")}}},
            {"policy_revision", policyRevision},
            {"kill_switch", false},
            {"global_pause", false},
            {"global", global},
            {"by_protocol", {{"ssr", {{"probe_timeout_ms", 6000}}}}},
            {"by_line_id", byLine},
            {"class_inference_rules", {{"IPLC", "premium"}, {"中转", "tunnel"}}}};
}

} // namespace bw::service
