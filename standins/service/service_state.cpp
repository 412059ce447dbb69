/*
 * Holds the service's rules for accounts, passwords, devices, plans, tokens and e-mail codes, and
 * builds the JSON that describes them to the client. Everything lasting lives in ServiceDb;
 * accounts are passed around as JSON rows, which are snapshots and don't follow later updates.
 * Sign-in data flows from checkPassword() to issueTokens(), then checkAccess() resolves the access
 * token on later requests and refresh() swaps the pair. Changes to a plan raise the account's
 * subscription revision, which metaFor() reports. Counters and overrides kept as settings feed the
 * same metadata.
 */
#include "service_state.h"

#include "subscription_document.h"

#include "platform/clock.h"
#include "platform/crypto.h"

#include <QRegularExpression>

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace bw::service {

namespace {

// Stored hashes don't record the round count, so changing it, or the 32-byte length in derive(),
// makes every password saved before stop matching.
constexpr int kPbkdf2Rounds = 50000;
// The 64-bit type matters: 100 * kGiB is 107374182400, far beyond a 32-bit int.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
constexpr qint64 kVerifyCodeTtlS = 600;

QByteArray derive(const QString &password, const QByteArray &salt)
{
    QByteArray out(32, '\0');
    const QByteArray pw = password.toUtf8();
    PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                      int(salt.size()), kPbkdf2Rounds, EVP_sha256(), int(out.size()),
                      reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// Missing keys, nulls and other types all read as an empty string, and a null row does too, so
// callers can pass a row that wasn't found.
QString str(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Gives 0 for anything that isn't a number, including SQL NULL, so it can't tell a missing value
// from a stored zero.
qint64 num(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<qint64>() : 0;
}

// Columns the control API may set, with whether they hold text.
const QHash<QString, bool> &patchableColumns()
{
    // Password isn't listed because it becomes a salt and a hash instead of one column;
    // patchAccount() handles it by itself. A name that is in neither place fails the whole patch.
    static const QHash<QString, bool> columns = {
        {QStringLiteral("status"), true},          {QStringLiteral("plan_name"), true},
        {QStringLiteral("plan_type"), true},       {QStringLiteral("class"), false},
        {QStringLiteral("plan_expire"), false},    {QStringLiteral("transfer_used"), false},
        {QStringLiteral("transfer_total"), false}, {QStringLiteral("has_bought"), false},
        {QStringLiteral("device_limit"), false},   {QStringLiteral("lan_share_total"), false},
        {QStringLiteral("lan_share_self_count"), false}, {QStringLiteral("suspend_reason"), true},
        {QStringLiteral("balance_fen"), false},    {QStringLiteral("seats"), false},
        {QStringLiteral("two_step_code"), true},   {QStringLiteral("payback_rate"), false},
        {QStringLiteral("invite_limit"), false},
    };
    return columns;
}

} // namespace

qint64 ServiceState::nowMs() const
{
    // The offset moves the service's time without touching the platform clock.
    return clock().nowMs() + m_clockOffsetMs;
}

QString ServiceState::firstHost() const
{
    return m_options.hostNames.value(0, QStringLiteral("localhost"));
}

// Can run on every start. The demo account gets its plan and balance only when it is created;
// afterwards just the password is set again, so changes made to the account survive a restart.
void ServiceState::seed()
{
    Json demo = accountByEmail(m_options.demoEmail);
    qint64 id = 0;
    if (demo.is_null()) {
        id = createAccount(m_options.demoEmail, m_options.demoPassword);
        // Starts the demo with 12.5 of 100 GiB used, 180 days left and a balance of 50.00 (5000
        // fen).
        m_db.run("UPDATE accounts SET invite_code = 'DEMO2026', plan_name = '标准套餐', plan_type = 'P', class = 3, "
                 "plan_expire = ?, transfer_used = ?, transfer_total = ?, has_bought = 1, device_limit = 5, "
                 "lan_share_total = 2, balance_fen = 5000 WHERE id = ?",
                 {nowS() + 180LL * 86400, qint64(12.5 * kGiB), 100 * kGiB, id});
    } else {
        // The command line names the demo password; keep the stored one in step.
        id = num(demo, "id");
        setPassword(id, m_options.demoPassword);
    }
    // Sample messages go in only while the table is empty, so a restart doesn't duplicate them.
    if (m_db.row("SELECT COUNT(*) AS n FROM messages")["n"].get<qint64>() == 0) {
        const qint64 now = nowS();
        m_db.run("INSERT INTO messages(title, content, level, is_pinned, is_force_popup, action_url, action_label, "
                 "expire_at, created_at) VALUES "
                 "('账户安全提醒', '请勿与他人共享账号，发现异常请及时修改密码。', 'security', 1, 0, '', '', 0, ?),"
                 "('线路维护通知', '部分香港线路将于本周六凌晨 2:00-4:00 维护。', 'maintenance', 0, 1, '', '', ?, ?),"
                 "('年度优惠', '年付套餐限时八折，使用优惠码 HALF 可享更多优惠。', 'promo', 0, 0, "
                 "'https://brindlewave.test/shop', '去看看', ?, ?)",
                 {now - 86400, now + 7 * 86400, now - 3600, now + 30 * 86400, now - 600});
    }
}

Json ServiceState::accountById(qint64 id)
{
    return m_db.row("SELECT * FROM accounts WHERE id = ?", {id});
}

// Trims and lowercases as createAccount() does before storing. The two must stay alike, or an
// account could be stored and never found.
Json ServiceState::accountByEmail(const QString &email)
{
    return m_db.row("SELECT * FROM accounts WHERE email = ?", {email.trimmed().toLower()});
}

// An e-mail that is already taken breaks the UNIQUE rule and throws DbError, so callers wanting a
// friendlier answer look it up first. Without an inviter the column is NULL, which keeps the
// account out of every invitation count.
qint64 ServiceState::createAccount(const QString &email, const QString &password, qint64 invitedBy)
{
    const QByteArray salt = crypto::randomBytes(16);
    const QString invite = crypto::randomHex(8).toUpper();
    m_db.run("INSERT INTO accounts(email, password_salt, password_hash, invite_code, invited_by, created_at) "
             "VALUES(?, ?, ?, ?, ?, ?)",
             {email.trimmed().toLower(), salt, derive(password, salt), invite,
              invitedBy > 0 ? DbValue(invitedBy) : DbValue(nullptr), nowS()});
    return m_db.lastInsertId();
}

// A fresh salt each time means that setting the same password again still gives a different hash.
void ServiceState::setPassword(qint64 id, const QString &password)
{
    const QByteArray salt = crypto::randomBytes(16);
    m_db.run("UPDATE accounts SET password_salt = ?, password_hash = ? WHERE id = ?",
             {salt, derive(password, salt), id});
}

// Rows carry blobs as hex, hence the decoding. A null account has an empty stored hash, which
// never matches the 32 derived bytes, so the answer is false.
bool ServiceState::checkPassword(const Json &account, const QString &password) const
{
    const QByteArray salt = QByteArray::fromHex(str(account, "password_salt").toLatin1());
    const QByteArray stored = QByteArray::fromHex(str(account, "password_hash").toLatin1());
    const QByteArray given = derive(password, salt);
    // Sizes are compared first because CRYPTO_memcmp reads the given length from both buffers. Its
    // running time doesn't depend on where they differ.
    return stored.size() == given.size() && CRYPTO_memcmp(stored.constData(), given.constData(), size_t(given.size())) == 0;
}

// Applies all fields or none. error must not be null, and no transaction may be open already,
// since SQLite doesn't nest BEGIN.
bool ServiceState::patchAccount(qint64 id, const Json &fields, QString *error)
{
    if (!fields.is_object()) {
        *error = QStringLiteral("fields must be an object");
        return false;
    }
    // Every early return below leaves this uncommitted, so its destructor rolls back the fields
    // already written.
    DbTransaction tx(m_db);
    bool planChanged = false;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString column = fromStd(it.key());
        if (column == u"password") {
            if (!it->is_string()) {
                *error = QStringLiteral("password must be text");
                return false;
            }
            setPassword(id, fromStd(it->get<std::string>()));
            continue;
        }
        const auto found = patchableColumns().constFind(column);
        if (found == patchableColumns().constEnd()) {
            *error = QStringLiteral("unknown account field %1").arg(column);
            return false;
        }
        // Text columns take only strings, the others whole numbers or booleans stored as 0 or 1.
        // Two exceptions follow: payback_rate may have a fraction, and suspend_reason may be null
        // to clear it.
        DbValue value = nullptr;
        if (it->is_string() && *found)
            value = fromStd(it->get<std::string>());
        else if (it->is_boolean() && !*found)
            value = qint64(it->get<bool>());
        else if (it->is_number_integer() && !*found)
            value = it->get<qint64>();
        else if (it->is_number() && column == u"payback_rate")
            value = it->get<double>();
        else if (!(it->is_null() && column == u"suspend_reason")) {
            *error = QStringLiteral("wrong type for %1").arg(column);
            return false;
        }
        // The column name comes from the fixed table above, never from the request.
        const QByteArray sql = "UPDATE accounts SET " + column.toLatin1() + " = ? WHERE id = ?";
        m_db.run(sql.constData(), {value, id});
        // A new balance or password doesn't alter the subscription, so a patch with only those
        // leaves the revision alone.
        planChanged = planChanged || column != u"balance_fen";
    }
    tx.commit();
    if (planChanged)
        bumpSubscriptionRevision(id);
    return true;
}

// Works out the status on each call; "expired" and "traffic_exhausted" found here aren't written
// back. The order decides when several apply: a stored status other than active wins, then expiry,
// then traffic.
QString ServiceState::accountStatus(const Json &account) const
{
    const QString stored = str(account, "status");
    if (stored != u"active")
        return stored;
    const qint64 expire = num(account, "plan_expire");
    // Class 0 and an expiry of 0 both mean that there is no end date to check.
    if (num(account, "class") > 0 && expire > 0 && expire < nowS())
        return QStringLiteral("expired");
    const qint64 total = num(account, "transfer_total");
    // A total of 0 means no limit. Reaching the total exactly already counts as used up.
    if (total > 0 && num(account, "transfer_used") >= total)
        return QStringLiteral("traffic_exhausted");
    return QStringLiteral("active");
}

qint64 ServiceState::deviceCount(qint64 accountId)
{
    return m_db.row("SELECT COUNT(*) AS n FROM devices WHERE account_id = ?", {accountId})["n"].get<qint64>();
}

// Needs a full accounts row: a const JSON object must have the key that is read with square
// brackets, so a null or partial row isn't allowed here.
Json ServiceState::userInfo(const Json &account)
{
    const qint64 id = num(account, "id");
    const qint64 devices = deviceCount(id);
    Json info = Json::object();
    info["id"] = id;
    info["email"] = account["email"];
    info["plan_name"] = account["plan_name"];
    info["plan_type"] = account["plan_type"];
    info["plan_expire"] = num(account, "plan_expire");
    info["transfer_used"] = num(account, "transfer_used");
    info["transfer_total"] = num(account, "transfer_total");
    info["class"] = num(account, "class");
    info["has_bought"] = num(account, "has_bought") != 0;
    info["account_status"] = toStd(accountStatus(account));
    info["device_limit"] = num(account, "device_limit");
    info["device_count"] = devices;
    info["effective_device_count"] = devices;
    info["lan_share_total"] = num(account, "lan_share_total");
    info["lan_share_self_count"] = num(account, "lan_share_self_count");
    info["suspend_reason"] = account.value("suspend_reason", Json(nullptr));
    info["invite_code"] = account["invite_code"];
    // The invitations the account may still send: the client shows its code
    // only while some are left.
    const qint64 invited = num(m_db.row("SELECT COUNT(*) AS n FROM accounts WHERE invited_by = ?", {id}), "n");
    // Clamped because the limit can be lowered below what was already sent: a limit of 5 with 7
    // invited gives 0, not -2.
    info["invite_num"] = std::max<qint64>(0, num(account, "invite_limit") - invited);
    info["payback_rate"] = account.value("payback_rate", 0.0);
    // Not read by the client, but the shop and the seat sheet need them.
    info["balance"] = double(num(account, "balance_fen")) / 100.0;
    info["seats"] = num(account, "seats");
    return info;
}

// Returns false only for a new device on a full account. With a limit of 5 and five devices
// stored, a sixth is refused while the five keep working, and a limit of 0 or less admits any
// number.
bool ServiceState::admitDevice(const Json &account, const QString &fingerprint)
{
    const qint64 id = num(account, "id");
    // Clients that send no fingerprint share one entry per account, so together they take up one
    // place.
    const QString fp = fingerprint.isEmpty() ? QStringLiteral("unknown") : fingerprint;
    const bool known = !m_db.row("SELECT 1 AS k FROM devices WHERE account_id = ? AND fingerprint = ?", {id, fp})
                            .is_null();
    if (!known && num(account, "device_limit") > 0 && deviceCount(id) >= num(account, "device_limit"))
        return false;
    m_db.run("INSERT INTO devices(account_id, fingerprint, last_seen) VALUES(?, ?, ?) "
             "ON CONFLICT(account_id, fingerprint) DO UPDATE SET last_seen = excluded.last_seen",
             {id, fp, nowS()});
    return true;
}

void ServiceState::applyPlan(qint64 accountId, const PlanGrant &grant)
{
    const Json account = accountById(accountId);
    const qint64 now = nowS();
    // Buying the same class and type again extends the time: with 10 days left, a 30-day grant
    // ends in 40 days. A different plan, or one that has run out, counts from now. The max keeps a
    // past expiry from eating into the new days.
    qint64 base = now;
    if (num(account, "class") == grant.userClass && str(account, "plan_type") == grant.planType)
        base = std::max(now, num(account, "plan_expire"));
    // Used traffic restarts at zero and seats are replaced, not added. A disabled account keeps
    // that status through a purchase, while any other status returns to active.
    m_db.run("UPDATE accounts SET plan_name = ?, plan_type = ?, class = ?, plan_expire = ?, transfer_total = ?, "
             "transfer_used = 0, has_bought = 1, seats = ?, status = CASE status WHEN 'disabled' THEN status "
             "ELSE 'active' END WHERE id = ?",
             {grant.name, grant.planType, qint64(grant.userClass), base + qint64(grant.durationDays) * 86400,
              grant.transferGb * kGiB, qint64(grant.seats), accountId});
    bumpSubscriptionRevision(accountId);
}

// The addition is done in SQL, so no stale row can overwrite it. An account row read earlier still
// holds the old number; read it again before metaFor().
void ServiceState::bumpSubscriptionRevision(qint64 accountId)
{
    m_db.run("UPDATE accounts SET subscription_revision = subscription_revision + 1 WHERE id = ?", {accountId});
}

// Only this hash is stored, so every lookup must hash the presented token in the same way.
QString ServiceState::tokenHash(const QString &token)
{
    return crypto::toHex(crypto::sha256(token.toUtf8()));
}

// An empty family starts a new one, as for a fresh sign-in; refresh() passes the old one on so
// that the whole chain can be revoked together. The plain tokens exist only in the returned JSON
// and can't be read back later.
Json ServiceState::issueTokens(qint64 accountId, const QString &family)
{
    const QString access = QStringLiteral("at_") + crypto::randomHex(48);
    const QString refresh = QStringLiteral("rt_") + crypto::randomHex(48);
    const QString fam = family.isEmpty() ? crypto::randomHex(16) : family;
    const qint64 now = nowS();
    // One statement inserts both rows, so a pair is never half stored.
    m_db.run("INSERT INTO tokens(hash, kind, account_id, family, expires_at) VALUES(?, 'access', ?, ?, ?), "
             "(?, 'refresh', ?, ?, ?)",
             {tokenHash(access), accountId, fam, now + m_options.accessTokenTtlS, tokenHash(refresh), accountId, fam,
              now + m_options.refreshTokenTtlS});
    return {{"access_token", toStd(access)},
            {"refresh_token", toStd(refresh)},
            {"expires_in", m_options.accessTokenTtlS}};
}

// The codes tell the client what is wrong: 1001 for no token, 1002 for an unknown or revoked one,
// 1003 for one that has run out. account is filled only when the verdict is "ok".
AccessCheck ServiceState::checkAccess(const QByteArray &authorization)
{
    AccessCheck check;
    // "Bearer " is 7 bytes long, so a header of just that length carries no token.
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7) {
        check.code = 1001;
        check.verdict = QStringLiteral("missing");
        return check;
    }
    const QString token = QString::fromUtf8(authorization.mid(7)).trimmed();
    const Json row = m_db.row("SELECT * FROM tokens WHERE hash = ? AND kind = 'access'", {tokenHash(token)});
    // Tested before the expiry, so a token that is both revoked and out of time reports 1002.
    if (row.is_null() || num(row, "revoked") != 0) {
        check.code = 1002;
        check.verdict = QStringLiteral("invalid");
        return check;
    }
    if (num(row, "expires_at") <= nowS()) {
        check.code = 1003;
        check.verdict = QStringLiteral("expired");
        return check;
    }
    check.account = accountById(num(row, "account_id"));
    if (check.account.is_null()) {
        check.code = 1002;
        check.verdict = QStringLiteral("invalid");
        return check;
    }
    check.verdict = QStringLiteral("ok");
    return check;
}

// Returns 0 with the new pair in tokens, or 1002 for a token that is unknown, revoked or out of
// time. An access token is refused too, since the lookup asks for the refresh kind.
int ServiceState::refresh(const QString &refreshToken, Json *tokens)
{
    const Json row = m_db.row("SELECT * FROM tokens WHERE hash = ? AND kind = 'refresh'", {tokenHash(refreshToken)});
    if (row.is_null() || num(row, "revoked") != 0 || num(row, "expires_at") <= nowS())
        return 1002;
    const QString family = str(row, "family");
    // Revoking must come before issuing: the new pair joins the same family and would otherwise be
    // revoked with it. The transaction keeps a failure in between from leaving the client with no
    // valid pair.
    DbTransaction tx(m_db);
    // Rotation: the used refresh token and the family's access tokens end here.
    m_db.run("UPDATE tokens SET revoked = 1 WHERE family = ?", {family});
    *tokens = issueTokens(num(row, "account_id"), family);
    tx.commit();
    return 0;
}

// Takes the hash from tokenHash(), not the token. The next checkAccess() then answers 1003, as it
// would after a natural expiry.
void ServiceState::expireAccessToken(const QString &hash)
{
    m_db.run("UPDATE tokens SET expires_at = ? WHERE hash = ? AND kind = 'access'", {nowS() - 1, hash});
}

// Returns the code and sets *code to 0, or returns an empty string with 1018 when the last one was
// sent under 60 seconds ago. The e-mail is matched exactly as given, so issuing and consuming need
// the same spelling.
QString ServiceState::issueVerifyCode(const QString &email, const QString &type, int *code)
{
    const qint64 now = nowS();
    const Json last = m_db.row("SELECT sent_at FROM verify_codes WHERE email = ? AND type = ?", {email, type});
    if (!last.is_null() && now - num(last, "sent_at") < 60) {
        *code = 1018;
        return {};
    }
    // Four random bytes make a number up to 4294967295, and its last six digits are used. Padding
    // keeps the length fixed: 42 becomes "000042".
    const QString digits = QString::number(crypto::randomBytes(4).toHex().toULongLong(nullptr, 16) % 1000000)
                               .rightJustified(6, u'0');
    // The key is e-mail and type, so a newer code replaces the older one, which stops working at
    // once.
    m_db.run("INSERT INTO verify_codes(email, type, code, sent_at, expires_at) VALUES(?, ?, ?, ?, ?) "
             "ON CONFLICT(email, type) DO UPDATE SET code = excluded.code, sent_at = excluded.sent_at, "
             "expires_at = excluded.expires_at",
             {email, type, digits, now, now + kVerifyCodeTtlS});
    *code = 0;
    return digits;
}

// A match deletes the row, so a code works once. That also ends the 60-second wait, as
// issueVerifyCode() then finds nothing sent. The code is still good in the very second it expires.
bool ServiceState::consumeVerifyCode(const QString &email, const QString &type, const QString &code)
{
    const Json row = m_db.row("SELECT * FROM verify_codes WHERE email = ? AND type = ?", {email, type});
    if (row.is_null() || code.isEmpty() || str(row, "code") != code || num(row, "expires_at") < nowS())
        return false;
    m_db.run("DELETE FROM verify_codes WHERE email = ? AND type = ?", {email, type});
    return true;
}

// Reads the code without using it up; empty when none is waiting.
QString ServiceState::lastVerifyCode(const QString &email, const QString &type)
{
    return str(m_db.row("SELECT code FROM verify_codes WHERE email = ? AND type = ?", {email, type}), "code");
}

// The fallback isn't stored, so readers and bumpCounter() must agree on it for each name. With a
// fallback of 1, the first bump stores 2.
qint64 ServiceState::counter(const QString &name, qint64 fallback)
{
    const Json v = m_db.setting(name);
    return v.is_number_integer() ? v.get<qint64>() : fallback;
}

qint64 ServiceState::bumpCounter(const QString &name, qint64 fallback)
{
    const qint64 next = counter(name, fallback) + 1;
    m_db.setSetting(name, next);
    return next;
}

Json ServiceState::metaOverrides()
{
    const Json v = m_db.setting(QStringLiteral("meta_overrides"));
    return v.is_object() ? v : Json::object();
}

// Merges by top-level key: keys not named here keep their earlier override, while a named one is
// replaced whole, nested objects included.
void ServiceState::setMetaOverrides(const Json &overrides)
{
    Json merged = metaOverrides();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        merged[it.key()] = *it; // null stays as a marker: the key is left out
    m_db.setSetting(QStringLiteral("meta_overrides"), merged);
}

Json ServiceState::registerUrls()
{
    return Json::array({{{"label", "官网注册"}, {"url", "https://brindlewave.test/auth/register"}}});
}

// The catalog has three cases: no override gives the built-in one, an override replaces it, and a
// null override leaves the key out.
Json ServiceState::appConfigMeta()
{
    Json meta = Json::object();
    meta["server_time"] = nowS();
    const Json overrides = metaOverrides();
    if (overrides.contains("endpoint_catalog")) {
        if (!overrides["endpoint_catalog"].is_null())
            meta["endpoint_catalog"] = overrides["endpoint_catalog"];
    } else {
        meta["endpoint_catalog"] = {
            {"version", 1},
            {"ttl_seconds", 86400},
            {"site_urls", Json::array({{{"label", "官网"}, {"url", "https://brindlewave.test"}}})}};
    }
    return meta;
}

Json ServiceState::metaFor(const Json &account)
{
    // Only names that begin with "api" are offered as API domains; of the default hosts that is
    // three.
    Json apiDomains = Json::array();
    for (const QString &h : m_options.hostNames)
        if (h.startsWith(u"api"))
            apiDomains.push_back(toStd(h));
    const SubscriptionLines lines = subscriptionLines();
    // Both maps are keyed by the line's name, so names must be unique: of two equal ones, the
    // later would replace the earlier.
    Json lineIds = Json::object();
    Json protocols = Json::object();
    for (const SubscriptionLine &l : lines) {
        lineIds[toStd(l.name)] = l.lineId;
        protocols[toStd(l.name)] = toStd(l.type);
    }

    Json meta = Json::object();
    meta["api_domains"] = apiDomains;
    meta["entry_server_ips"] = Json::array({"127.0.0.1"});
    meta["default_region"] = "香港";
    meta["subscription_revision"] = num(account, "subscription_revision");
    meta["failover_kill_switch"] = false;
    meta["failover_policy_revision"] = counter(QStringLiteral("failover_policy_revision"), 1);
    const Json release = m_db.setting(QStringLiteral("release"));
    // The hint's "revision" is the offered build's version code, which the
    // client compares with its own build; the release's change counter would
    // read as an older build and clear every hint.
    if (release.is_object() && release.value("revision", 0) > 0 && release.value("version_code", qint64(0)) > 0)
        meta["app_update"] = {{"revision", release["version_code"]}, {"urgency", release.value("urgency", "normal")}};
    meta["app_messages_revision"] = counter(QStringLiteral("app_messages_revision"), 1);
    meta["smart_selection_allowed"] = true;
    meta["tier_preference"] = "auto";
    meta["sniffer_enabled"] = false;
    meta["sniffer_override_destination"] = false;
    meta["proxy_to_line_id_map"] = lineIds;
    meta["proxy_to_protocol_map"] = protocols;
    // Taken from appConfigMeta() so that both replies offer the same catalog.
    const Json probe = appConfigMeta();
    if (probe.contains("endpoint_catalog"))
        meta["endpoint_catalog"] = probe["endpoint_catalog"];
    meta["dl_catalog"] = {{"version", "1"},
                          {"hosts", Json::array({{{"host", "brindlewave.test"}, {"tier", 1}, {"site", "brindlewave"}}})},
                          {"stall_kbps", 50},
                          {"stall_window_s", 10},
                          {"min_progress", 0.1}};
    meta["server_time"] = nowS();

    // Must stay last. An override can then replace or, with null, remove any key set above, and
    // can add keys that aren't there.
    const Json overrides = metaOverrides();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it->is_null())
            meta.erase(it.key());
        else
            meta[it.key()] = *it;
    }
    return meta;
}

} // namespace bw::service
