#include "client_api.h"
#include "subscription_document.h"

#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QVersionNumber>

namespace bw::service {

namespace {

qint64 num(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<qint64>() : 0;
}

// Upload bodies are kept as files; only the owner may read them.
bool keepFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    if (!ensurePrivateDir(dir))
        return false;
    return bool(writeNewPrivateFile(QDir(dir).filePath(name), bytes));
}

QString stamp(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

void ClientApi::addSystemRoutes()
{
    api("GET", "/system/app-config", false, [this](ApiRequest &r) { return appConfig(r); });
    api("GET", "/system/heartbeat", true, [this](ApiRequest &r) { return heartbeat(r); });
    api("GET", "/system/messages", true, [this](ApiRequest &r) { return messages(r); });
    api("GET", "/system/update-check", false, [this](ApiRequest &r) { return updateCheck(r); });
    api("POST", "/system/diagnostic-report", false, [this](ApiRequest &r) { return diagnosticReport(r); });
    api("GET", "/subscription/clash-config", true, [this](ApiRequest &r) { return clashConfig(r); });
    api("GET", "/subscription/failover-policy", true, [this](ApiRequest &r) { return failoverPolicy(r); });
    api("POST", "/support/upload-log", true, [this](ApiRequest &r) { return uploadLog(r); });
}

ApiReply ClientApi::appConfig(ApiRequest &)
{
    const Json data = {{"site", "brindlewave"},
                       {"service_name", "Brindlewave"},
                       {"support_url", "https://brindlewave.test/support"},
                       {"min_build", 0}};
    return ok(data, m_state.appConfigMeta());
}

ApiReply ClientApi::heartbeat(ApiRequest &r)
{
    const qint64 id = r.accountId();
    const QByteArray lan = r.header("X-Lan-Count");
    if (!lan.isEmpty()) {
        bool numeric = false;
        const qint64 count = lan.toLongLong(&numeric);
        if (numeric && count >= 0)
            m_db.run("UPDATE accounts SET lan_count_reported = ?, lan_share_self_count = ? WHERE id = ?",
                     {count, count, id});
    }
    const Json account = m_state.accountById(id);
    const Json info = m_state.userInfo(account);
    Json data = Json::object();
    for (const char *key : {"class", "plan_expire", "transfer_used", "transfer_total", "device_limit", "device_count",
                            "effective_device_count", "lan_share_total", "lan_share_self_count", "has_bought",
                            "account_status", "plan_name", "plan_type"})
        data[key] = info[key];
    data["subscription_revision"] = num(account, "subscription_revision");
    return ok(data, m_state.metaFor(account));
}

ApiReply ClientApi::messages(ApiRequest &)
{
    Json list = m_db.rows("SELECT id, title, content, level, is_pinned, is_force_popup, action_url, action_label, "
                          "expire_at, created_at FROM messages ORDER BY is_pinned DESC, created_at DESC");
    for (Json &m : list) {
        m["is_pinned"] = num(m, "is_pinned") != 0;
        m["is_force_popup"] = num(m, "is_force_popup") != 0;
    }
    return ok(list, Json{{"app_messages_revision", m_state.counter(QStringLiteral("app_messages_revision"), 1)}});
}

ApiReply ClientApi::updateCheck(ApiRequest &r)
{
    const Json release = m_db.setting(QStringLiteral("release"));
    if (!release.is_object())
        return ok(Json{{"has_update", false}});
    const QVersionNumber latest = QVersionNumber::fromString(fromStd(release.value("version", std::string())));
    const QVersionNumber current = QVersionNumber::fromString(QString::fromLatin1(r.header("X-App-Version")));
    const qint64 build = r.header("X-App-Build").toLongLong();
    const qint64 latestCode = release.value("version_code", qint64(0));
    const bool newer = QVersionNumber::compare(latest, current) > 0 || (latest == current && latestCode > build);
    if (!newer && r.query.queryItemValue(QStringLiteral("include_latest")) != u"1")
        return ok(Json{{"has_update", false}});

    const std::string version = release.value("version", std::string());
    const std::string file = "Brindlewave-" + version + ".dmg";
    const std::string url = "https://brindlewave.test/downloads/" + file;
    Json data = Json::object();
    data["has_update"] = newer;
    data["version"] = version;
    data["version_code"] = latestCode;
    data["update_type"] = release.value("update_type", "recommended");
    data["changelog"] = release.value("changelog", "");
    data["download"] = {{"url", release.value("url", url)},
                        {"mirrors", release.value("mirrors", Json::array())},
                        {"file_size", release.value("file_size", 0)},
                        {"sha256", release.value("sha256", "")}};
    data["fallback_page"] = "https://brindlewave.test/download";
    data["arch_downloads"] = {
        {"arm64", {{"url", release.value("url", url)}, {"sha256", release.value("sha256", "")}, {"mirrors", Json::array()}}},
        {"amd64", {{"url", release.value("url", url)}, {"sha256", release.value("sha256", "")}, {"mirrors", Json::array()}}}};
    return ok(data);
}

ApiReply ClientApi::diagnosticReport(ApiRequest &r)
{
    if (!r.json.is_object())
        return envelope(codes::kBadParameters, QStringLiteral("报告内容为空"));
    const QString id = QStringLiteral("RPT-%1-%2").arg(stamp(m_state.nowS()), crypto::randomHex(8).toUpper());
    const QString dir = m_uploadDir + QStringLiteral("/reports");
    if (!keepFile(dir, id + QStringLiteral(".json"), r.body))
        return envelope(codes::kInternal, QStringLiteral("报告保存失败"));
    m_db.run("INSERT INTO uploads(id, kind, account_id, file, created_at) VALUES(?, 'report', NULL, ?, ?)",
             {id, dir + u'/' + id + QStringLiteral(".json"), m_state.nowS()});
    return ok(Json{{"report_id", toStd(id)}});
}

ApiReply ClientApi::clashConfig(ApiRequest &r)
{
    if (m_state.accountStatus(r.account) == u"disabled")
        return envelope(codes::kAccountDisabled, QStringLiteral("账号已被停用，请前往官网查看"));
    const Json steering = m_state.metaFor(r.account);
    Json meta = Json::object();
    for (const char *key : {"subscription_revision", "entry_server_ips", "default_region"})
        if (steering.contains(key))
            meta[key] = steering[key];
    const std::string id = std::to_string(r.account.value("id", qint64(0)));
    const auto countOf = [&](const QString &setting) {
        const Json counts = m_db.setting(setting, Json::object());
        return counts.is_object() && counts.contains(id) && counts[id].is_number_integer()
                   ? int(counts[id].get<qint64>())
                   : 0;
    };
    const int lines = countOf(QStringLiteral("generated_lines"));
    const int rules = countOf(QStringLiteral("generated_rules"));
    const Json data = {{"config", subscriptionYaml(r.account, m_probeUrl, lines, rules)},
                       {"subscription_info", subscriptionInfo(r.account)}};
    return ok(data, meta);
}

ApiReply ClientApi::failoverPolicy(ApiRequest &r)
{
    Json doc = failoverPolicyDocument(r.account, m_state.counter(QStringLiteral("failover_policy_revision"), 1),
                                      m_probeUrl);
    const Json overrides = m_db.setting(QStringLiteral("failover_policy_overrides"));
    if (overrides.is_object())
        doc.merge_patch(overrides);
    return ok(doc);
}

ApiReply ClientApi::uploadLog(ApiRequest &r)
{
    const QString logData = textField(r.json, "log_data");
    if (logData.isEmpty())
        return envelope(codes::kBadParameters, QStringLiteral("日志内容为空"));
    const auto decoded = QByteArray::fromBase64Encoding(logData.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return envelope(codes::kBadParameters, QStringLiteral("日志编码无效"));
    const auto text = gzipDecompress(*decoded, 64LL * 1024 * 1024);
    if (!text)
        return envelope(codes::kBadParameters, QStringLiteral("日志压缩格式无效"));
    const QString id = QStringLiteral("LOG-%1-%2").arg(stamp(m_state.nowS()), crypto::randomHex(8).toUpper());
    const QString dir = m_uploadDir + QStringLiteral("/logs");
    if (!keepFile(dir, id + QStringLiteral(".json"), r.body) || !keepFile(dir, id + QStringLiteral(".log"), *text))
        return envelope(codes::kInternal, QStringLiteral("日志保存失败"));
    m_db.run("INSERT INTO uploads(id, kind, account_id, file, created_at) VALUES(?, 'log', ?, ?, ?)",
             {id, r.accountId(), dir + u'/' + id + QStringLiteral(".log"), m_state.nowS()});
    return ok(Json{{"log_id", toStd(id)}});
}

} // namespace bw::service
