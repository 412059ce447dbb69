/*
 * Answers the account calls of the client API: signing in, registering, mailing verification
 * codes, resetting a password, renewing tokens and reading the user's details. Each handler checks
 * its input step by step and returns an envelope with an error code and a message at the first
 * check that fails. Accounts, codes, devices and tokens are kept behind m_state, with a few direct
 * statements on m_db. Registering and resetting both need a code that sendVerify issued earlier
 * for the same address and purpose.
 */
#include "client_api.h"

#include <QFile>
#include <QRegularExpression>

namespace bw::service {

namespace {

// The LL makes the product 64-bit. The trial's 2 * kGiB is 2147483648, one more than a 32-bit int
// can hold.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

bool plausibleEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

} // namespace

// Only /user/info is registered with true, and its handler is the only one here that reads
// r.account; the others work from the request's JSON.
void ClientApi::addAccountRoutes()
{
    api("POST", "/auth/login", false, [this](ApiRequest &r) { return login(r); });
    api("POST", "/auth/register", false, [this](ApiRequest &r) { return registerAccount(r); });
    api("POST", "/auth/send-verify", false, [this](ApiRequest &r) { return sendVerify(r); });
    api("POST", "/auth/reset-password", false, [this](ApiRequest &r) { return resetPassword(r); });
    api("POST", "/auth/refresh", false, [this](ApiRequest &r) { return refreshTokens(r); });
    api("GET", "/user/info", true, [this](ApiRequest &r) { return userInfo(r); });
}

ApiReply ClientApi::login(ApiRequest &r)
{
    if (!hasText(r.json, "email") || !hasText(r.json, "password"))
        return envelope(codes::kBadParameters, QStringLiteral("请输入邮箱和密码"));
    const Json account = m_state.accountByEmail(textField(r.json, "email"));
    // An unknown address and a wrong password get the same reply, so the client cannot tell which
    // it was.
    if (account.is_null() || !m_state.checkPassword(account, textField(r.json, "password")))
        return envelope(codes::kWrongCredentials, QStringLiteral("邮箱或密码错误"));
    if (m_state.accountStatus(account) == u"disabled")
        return envelope(codes::kAccountDisabled, QStringLiteral("账号已被停用，请前往官网查看"), nullptr);
    // An account without a two-step code skips this part. A missing and a wrong code share one
    // error code and differ only in the message.
    const QString twoStep = fromStd(account.value("two_step_code", std::string()));
    if (!twoStep.isEmpty()) {
        const QString given = textField(r.json, "ga_code").trimmed();
        if (given.isEmpty())
            return envelope(codes::kTwoStepRequired, QStringLiteral("请输入两步验证码"));
        if (given != twoStep)
            return envelope(codes::kTwoStepRequired, QStringLiteral("两步验证码错误"));
    }
    // Comes after the password and two-step checks, so a failed sign-in never gets as far as
    // admitting its device.
    if (!m_state.admitDevice(account, QString::fromLatin1(r.header("X-Device-Fingerprint"))))
        return envelope(codes::kDeviceLimit, QStringLiteral("登录设备数量已达上限，请在用户中心移除旧设备"));
    return ok(m_state.issueTokens(account["id"].get<qint64>()));
}

ApiReply ClientApi::registerAccount(ApiRequest &r)
{
    const QString email = textField(r.json, "email").trimmed().toLower();
    const QString password = textField(r.json, "password");
    if (!plausibleEmail(email))
        return envelope(codes::kBadParameters, QStringLiteral("邮箱格式不正确"));
    if (password.size() < 6)
        return envelope(codes::kBadParameters, QStringLiteral("密码至少 6 位"));
    if (!m_state.accountByEmail(email).is_null())
        return envelope(codes::kEmailState, QStringLiteral("该邮箱已注册"));
    // Stays 0 when no invite code was given. A given code must exist, and it is looked up in upper
    // case, so "ab12" is sought as "AB12".
    qint64 inviter = 0;
    const QString invite = textField(r.json, "invite_code").trimmed();
    if (!invite.isEmpty()) {
        const Json row = m_db.row("SELECT id FROM accounts WHERE invite_code = ?", {invite.toUpper()});
        if (row.is_null())
            return envelope(codes::kInviteInvalid, QStringLiteral("邀请码无效"));
        inviter = row["id"].get<qint64>();
    }
    // Last of the checks, so a request with a short password or a bad invite code is turned away
    // before the mailed code is consumed.
    if (!m_state.consumeVerifyCode(email, QStringLiteral("register"), textField(r.json, "email_code").trimmed()))
        return envelope(codes::kVerifyCodeWrong, QStringLiteral("邮箱验证码错误或已过期"));
    // The account and its trial plan are committed together. The trial lasts 86400 seconds, which
    // is one day, and allows 2 GiB.
    DbTransaction tx(m_db);
    const qint64 id = m_state.createAccount(email, password, inviter);
    m_db.run("UPDATE accounts SET plan_name = '注册试用', plan_type = 'A', class = 1, plan_expire = ?, "
             "transfer_total = ? WHERE id = ?",
             {m_state.nowS() + 86400, 2 * kGiB, id});
    tx.commit();
    // admitDevice takes the account's row, which exists only now, so it is read back with the
    // trial plan in it.
    const Json account = m_state.accountById(id);
    m_state.admitDevice(account, QString::fromLatin1(r.header("X-Device-Fingerprint")));
    return ok(m_state.issueTokens(id));
}

ApiReply ClientApi::sendVerify(ApiRequest &r)
{
    const QString email = textField(r.json, "email").trimmed().toLower();
    QString type = textField(r.json, "type");
    if (type.isEmpty())
        type = QStringLiteral("register");
    if (!plausibleEmail(email) || (type != u"register" && type != u"reset"))
        return envelope(codes::kBadParameters, QStringLiteral("参数错误"));
    // The two purposes need opposite states: "register" an address without an account, "reset" one
    // that has an account.
    const bool exists = !m_state.accountByEmail(email).is_null();
    if (type == u"register" && exists)
        return envelope(codes::kEmailState, QStringLiteral("该邮箱已注册"));
    if (type == u"reset" && !exists)
        return envelope(codes::kEmailState, QStringLiteral("该邮箱未注册"));
    int code = 0;
    const QString digits = m_state.issueVerifyCode(email, type, &code);
    // A refusal comes back through code, which is passed on to the client as it is; no mail is
    // written then.
    if (code != 0)
        return envelope(code, QStringLiteral("发送过于频繁，请稍后再试"));
    // The "mail" goes to the outbox file, which only the owner can read.
    QFile outbox(m_state.options().stateDir + QStringLiteral("/outbox.jsonl"));
    if (outbox.open(QIODevice::WriteOnly | QIODevice::Append)) {
        outbox.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const Json mail = {{"time", m_state.nowS()}, {"to", toStd(email)}, {"type", toStd(type)},
                           {"code", toStd(digits)}};
        // One JSON object per line, appended, so earlier mails stay and a reader can take the file
        // line by line.
        outbox.write(QByteArray::fromStdString(mail.dump()) + '\n');
    }
    return envelope(0, QStringLiteral("验证码已发送"));
}

ApiReply ClientApi::resetPassword(ApiRequest &r)
{
    const QString email = textField(r.json, "email").trimmed().toLower();
    const QString password = textField(r.json, "new_password");
    const Json account = m_state.accountByEmail(email);
    if (account.is_null())
        return envelope(codes::kEmailState, QStringLiteral("该邮箱未注册"));
    if (password.size() < 6)
        return envelope(codes::kBadParameters, QStringLiteral("密码至少 6 位"));
    // Asks for a code issued for "reset", while registerAccount asks for one issued for
    // "register".
    if (!m_state.consumeVerifyCode(email, QStringLiteral("reset"), textField(r.json, "email_code").trimmed()))
        return envelope(codes::kVerifyCodeWrong, QStringLiteral("邮箱验证码错误或已过期"));
    const qint64 id = account["id"].get<qint64>();
    DbTransaction tx(m_db);
    m_state.setPassword(id, password);
    // A new password ends every session of the account.
    m_db.run("UPDATE tokens SET revoked = 1 WHERE account_id = ?", {id});
    tx.commit();
    return envelope(0, QStringLiteral("密码已重置"));
}

ApiReply ClientApi::refreshTokens(ApiRequest &r)
{
    const QString token = textField(r.json, "refresh_token");
    Json tokens;
    // A missing token and a refused one get the same reply, which asks the user to sign in again.
    // refresh returns 0 on success and fills tokens.
    if (token.isEmpty() || m_state.refresh(token, &tokens) != 0)
        return envelope(codes::kTokenInvalid, QStringLiteral("登录已失效，请重新登录"));
    return ok(tokens);
}

ApiReply ClientApi::userInfo(ApiRequest &r)
{
    // Tested here as well as in login, because an account may be disabled while its tokens are
    // still in use.
    if (m_state.accountStatus(r.account) == u"disabled")
        return envelope(codes::kAccountDisabled, QStringLiteral("账号已被停用，请前往官网查看"));
    return ok(m_state.userInfo(r.account), Json{{"register_urls", m_state.registerUrls()}});
}

} // namespace bw::service
