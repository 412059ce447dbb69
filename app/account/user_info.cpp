#include "account/user_info.h"

#include "platform/clock.h"

#include <cmath>

namespace bw {

namespace {

constexpr qint64 kLargePersonalTrafficBytes = 214748364800; // 200 GiB

const Json *field(const Json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A key that must be there, read as T; the error names the key.
template <class T>
bool readRequired(const Json &j, const char *key, T &out, JsonError &err)
{
    const Json *v = field(j, key);
    if (!v) {
        err = JsonError{QString::fromLatin1(key), QStringLiteral("required")};
        return false;
    }
    if (!readJson(*v, out, err)) {
        detail::prefixPath(err, QString::fromLatin1(key));
        return false;
    }
    return true;
}

// An int or absent; a text "3" or a real is not an int and reads 0.
qint64 strictInt(const Json &j, const char *key)
{
    const Json *v = field(j, key);
    if (!v || !v->is_number_integer())
        return 0;
    return v->is_number_unsigned() ? qint64(v->get<quint64>()) : v->get<qint64>();
}

qint64 looseIntOr(const Json &j, const char *key, qint64 fallback)
{
    const Json *v = field(j, key);
    return v ? looseInt(*v).value_or(fallback) : fallback;
}

QString textOr(const Json &j, const char *key, const QString &fallback)
{
    const Json *v = field(j, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

// The value's text form: a text as is, anything else as its JSON.
QString textForm(const Json &v)
{
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

bool isPersonalCode(const QString &code) { return code == u"P" || code.isEmpty(); }

bool expiredAt(const UserInfo &u, qint64 nowMs) { return u.planExpire > 0 && u.planExpire * 1000 < nowMs; }

} // namespace

std::optional<qint64> looseInt(const Json &v)
{
    if (v.is_number_integer())
        return v.is_number_unsigned() ? qint64(v.get<quint64>()) : v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok, 10);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<bool> looseBool(const Json &v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string()) {
        const QString t = QString::fromStdString(v.get<std::string>()).trimmed().toLower();
        if (t == u"1" || t == u"true")
            return true;
        if (t == u"0" || t == u"false")
            return false;
    }
    return std::nullopt;
}

bool JsonCodec<UserInfo>::read(const Json &j, UserInfo &out, JsonError &err)
{
    if (!j.is_object())
        return detail::fail(err, "expected an object");
    UserInfo u;
    if (!readRequired(j, "id", u.id, err) || !readRequired(j, "email", u.email, err)
        || !readRequired(j, "plan_name", u.planName, err)
        || !readRequired(j, "plan_expire", u.planExpire, err)
        || !readRequired(j, "transfer_used", u.transferUsed, err)
        || !readRequired(j, "transfer_total", u.transferTotal, err))
        return false;
    u.planType = textOr(j, "plan_type", QString());
    u.serviceClass = strictInt(j, "class");
    const bool boughtByDefault = isPersonalCode(u.planType) && u.serviceClass >= 3;
    const Json *bought = field(j, "has_bought");
    u.hasBought = bought ? looseBool(*bought).value_or(boughtByDefault) : boughtByDefault;
    u.accountStatus = textOr(j, "account_status", QStringLiteral("active"));
    u.deviceLimit = looseIntOr(j, "device_limit", 0);
    u.deviceCount = looseIntOr(j, "device_count", 0);
    u.effectiveDeviceCount = looseIntOr(j, "effective_device_count", u.deviceCount);
    u.lanShareTotal = looseIntOr(j, "lan_share_total", 0);
    u.lanShareSelfCount = looseIntOr(j, "lan_share_self_count", 0);
    if (const Json *reason = field(j, "suspend_reason"); reason && reason->is_string())
        u.suspendReason = QString::fromStdString(reason->get<std::string>());
    u.inviteCode = textOr(j, "invite_code", QString());
    u.inviteNum = strictInt(j, "invite_num");
    if (const Json *rate = field(j, "payback_rate"); rate && rate->is_number())
        u.paybackRate = rate->get<double>();
    out = std::move(u);
    return true;
}

Json JsonCodec<UserInfo>::write(const UserInfo &u)
{
    Json j = Json::object();
    j["id"] = u.id;
    j["email"] = u.email.toStdString();
    j["plan_name"] = u.planName.toStdString();
    j["plan_type"] = u.planType.toStdString();
    j["plan_expire"] = u.planExpire;
    j["transfer_used"] = u.transferUsed;
    j["transfer_total"] = u.transferTotal;
    j["class"] = u.serviceClass;
    j["has_bought"] = u.hasBought;
    j["account_status"] = u.accountStatus.toStdString();
    j["device_limit"] = u.deviceLimit;
    j["device_count"] = u.deviceCount;
    j["effective_device_count"] = u.effectiveDeviceCount;
    j["lan_share_total"] = u.lanShareTotal;
    j["lan_share_self_count"] = u.lanShareSelfCount;
    j["suspend_reason"] = u.suspendReason ? Json(u.suspendReason->toStdString()) : Json(nullptr);
    j["invite_code"] = u.inviteCode.toStdString();
    j["invite_num"] = u.inviteNum;
    j["payback_rate"] = double(u.paybackRate);
    return j;
}

QString planCodeOf(const UserInfo &u) { return u.planType.trimmed().toUpper(); }

bool isLargePersonalPlan(const UserInfo &u)
{
    return isPersonalCode(planCodeOf(u)) && u.hasBought && u.serviceClass >= 3
        && u.transferTotal >= kLargePersonalTrafficBytes;
}

int lineKind(const UserInfo &u)
{
    const QString code = planCodeOf(u);
    if (code == u"EF")
        return 1;
    static const QStringList others{QStringLiteral("ES"), QStringLiteral("EL"), QStringLiteral("CP"),
                                    QStringLiteral("CI"), QStringLiteral("CO")};
    return others.contains(code) ? 2 : 0;
}

bool isEnterpriseLine(const UserInfo &u) { return lineKind(u) != 0; }

QString lineLabel(const UserInfo &u)
{
    return isEnterpriseLine(u) ? QStringLiteral("企业线路") : QStringLiteral("个人线路");
}

bool isTrialPlan(const UserInfo &u)
{
    const QString code = planCodeOf(u);
    return (code == u"P" && !u.hasBought) || code == u"A" || code == u"T";
}

bool trafficMetered(const UserInfo &u)
{
    if (u.transferTotal <= 0)
        return false;
    const QString code = planCodeOf(u);
    if (isPersonalCode(code))
        return !isLargePersonalPlan(u);
    return code == u"A" || code == u"T" || code == u"EF";
}

QString planLabel(const UserInfo &u)
{
    const QString code = planCodeOf(u);
    if (code == u"P")
        return u.hasBought ? QStringLiteral("个人套餐") : QStringLiteral("注册试用");
    static const QHash<QString, QString> labels{
        {QStringLiteral("A"), QStringLiteral("注册试用")},  {QStringLiteral("T"), QStringLiteral("试用服务")},
        {QStringLiteral("EF"), QStringLiteral("流量套餐")}, {QStringLiteral("ES"), QStringLiteral("企业套餐")},
        {QStringLiteral("EL"), QStringLiteral("直播专线")}, {QStringLiteral("CP"), QStringLiteral("定制套餐")},
        {QStringLiteral("CI"), QStringLiteral("定制入口")}, {QStringLiteral("CO"), QStringLiteral("定制出口")},
    };
    if (const auto it = labels.constFind(code); it != labels.cend())
        return *it;
    const QString name = u.planName.trimmed();
    if (!name.isEmpty())
        return name;
    return u.serviceClass < 1 ? QStringLiteral("未激活") : QStringLiteral("当前服务");
}

QString remainingValidityText(const UserInfo &u, qint64 explicitRemainingSeconds)
{
    qint64 remainingMs = 0;
    if (u.planExpire <= 0) {
        if (explicitRemainingSeconds <= 0)
            return QStringLiteral("长期可用");
        remainingMs = explicitRemainingSeconds * 1000;
    } else {
        remainingMs = u.planExpire * 1000 - clock().nowMs();
    }
    if (remainingMs < 0)
        return QStringLiteral("已到期");
    const qint64 days = remainingMs / (24LL * 3600 * 1000);
    return days == 0 ? QStringLiteral("今天到期") : QStringLiteral("剩余 %1 天").arg(days);
}

PlanSummary planSummaryOf(const UserInfo &u, const std::optional<QString> &status, qint64 explicitRemainingSeconds)
{
    const QString st = status.value_or(u.accountStatus);
    const QString code = planCodeOf(u);
    PlanSummary s;
    s.planLabel = planLabel(u);
    s.lineLabel = lineLabel(u);
    s.remainingText = remainingValidityText(u, explicitRemainingSeconds);
    s.trafficMetered = trafficMetered(u);
    s.lineKind = lineKind(u);
    const auto issue = [&s](AccountDisplayIssue kind, const QString &title, const QString &hint) {
        s.issue = kind;
        s.hasIssue = true;
        s.showTrafficUsage = false;
        s.statusTitle = title;
        s.statusHint = hint;
        return s;
    };
    const QString serviceDesk = QStringLiteral("请联系Brindlewave在线客服处理");

    if (st == u"disabled")
        return issue(AccountDisplayIssue::suspended, QStringLiteral("账户停用"), serviceDesk);

    if (st == u"expired" || u.serviceClass == 0 || expiredAt(u, clock().nowMs())) {
        s.remainingText = QStringLiteral("已到期");
        const bool trial = isTrialPlan(u);
        const QString title = trial             ? QStringLiteral("试用已结束")
                              : code == u"EF" ? QStringLiteral("流量套餐已到期")
                              : code == u"ES" ? QStringLiteral("企业套餐已到期")
                                              : QStringLiteral("套餐已到期");
        const QString hint = trial                 ? QStringLiteral("开通套餐即可继续使用")
                             : isEnterpriseLine(u) ? QStringLiteral("联系客服续费后即可继续使用")
                                                   : QStringLiteral("续费后即可继续使用");
        return issue(AccountDisplayIssue::expired, title, hint);
    }

    if (st == u"traffic_exhausted" || (u.transferTotal >= 1 && u.transferUsed >= u.transferTotal)) {
        if (code == u"EF")
            return issue(AccountDisplayIssue::trafficDepleted, QStringLiteral("流量套餐已用完"),
                         QStringLiteral("联系客服续费或增购流量套餐"));
        if (code == u"ES" || code == u"EL")
            return issue(AccountDisplayIssue::suspended, QStringLiteral("账户状态异常"),
                         QStringLiteral("请联系客服协助处理"));
        if (code == u"CP" || code == u"CI" || code == u"CO" || isLargePersonalPlan(u))
            return issue(AccountDisplayIssue::suspended, QStringLiteral("账户停用"),
                         u.suspendReason.value_or(serviceDesk));
        if (isTrialPlan(u))
            return issue(AccountDisplayIssue::trafficDepleted, QStringLiteral("试用流量已用完"),
                         QStringLiteral("开通套餐即可继续使用"));
        return issue(AccountDisplayIssue::trafficDepleted, QStringLiteral("流量已用完"),
                     QStringLiteral("升级套餐或等待流量重置"));
    }

    s.statusTitle = s.remainingText;
    if (code == u"ES")
        s.statusHint = QStringLiteral("企业客户可联系客服续费或调整服务");
    s.showTrafficUsage = s.trafficMetered;
    return s;
}

std::optional<BlockReason> accountUnavailableReason(const UserInfo &u)
{
    if (u.accountStatus == u"disabled")
        return BlockReason::disabled;
    if (u.accountStatus == u"traffic_exhausted") {
        const QString code = planCodeOf(u);
        const bool largePersonal = isPersonalCode(u.planType) && u.hasBought && u.serviceClass >= 3
            && u.transferTotal >= kLargePersonalTrafficBytes;
        const bool enterpriseLike = code == u"ES" || code == u"EL" || code == u"CP" || code == u"CI"
            || code == u"CO" || largePersonal;
        return enterpriseLike ? BlockReason::disabled : BlockReason::trafficExhausted;
    }
    if (u.accountStatus != u"expired" && u.serviceClass != 0)
        return std::nullopt;
    return u.hasBought ? BlockReason::planExpired : BlockReason::trialExpired;
}

bool accountStatusChanged(const UserInfo &previous, const UserInfo &next)
{
    return previous.accountStatus != next.accountStatus || previous.serviceClass != next.serviceClass
        || previous.hasBought != next.hasBought || previous.planExpire != next.planExpire;
}

std::optional<UserInfo> mergedHeartbeatUserFields(const UserInfo &current, const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    UserInfo next = current;
    bool given = false;
    const auto intField = [&](const char *key, qint64 &slot) {
        if (const Json *v = field(data, key))
            if (const auto n = looseInt(*v)) {
                slot = *n;
                given = true;
            }
    };
    intField("class", next.serviceClass);
    intField("plan_expire", next.planExpire);
    intField("transfer_used", next.transferUsed);
    intField("transfer_total", next.transferTotal);
    intField("device_limit", next.deviceLimit);
    intField("device_count", next.deviceCount);
    intField("effective_device_count", next.effectiveDeviceCount);
    intField("lan_share_total", next.lanShareTotal);
    intField("lan_share_self_count", next.lanShareSelfCount);
    if (const Json *v = field(data, "has_bought"))
        if (const auto b = looseBool(*v)) {
            next.hasBought = *b;
            given = true;
        }
    if (const auto it = data.find("account_status"); it != data.end()) {
        next.accountStatus = it->is_null() ? QStringLiteral("active") : textForm(*it);
        given = true;
    }
    if (const Json *v = field(data, "plan_name"))
        if (const QString name = textForm(*v); !name.trimmed().isEmpty()) {
            next.planName = name;
            given = true;
        }
    if (const auto it = data.find("plan_type"); it != data.end()) {
        next.planType = it->is_null() ? QString() : textForm(*it);
        given = true;
    }
    if (!given || next == current)
        return std::nullopt;
    return next;
}

AccountStatusGate &AccountStatusGate::instance()
{
    static AccountStatusGate gate;
    return gate;
}

} // namespace bw
