#include "rules/user_rule.h"

#include "platform/clock.h"
#include "rules/ip_address.h"

#include <QRegularExpression>

namespace bw {

namespace {

// Reads a text-or-null field; false (with the error set) for any other kind.
bool optionalText(const Json &entry, const char *key, std::optional<QString> &out, JsonError &err)
{
    out.reset();
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return true;
    if (!it->is_string()) {
        err = JsonError{QString::fromLatin1(key), QStringLiteral("expected a text")};
        return false;
    }
    out = fromStd(it->get<std::string>());
    return true;
}

std::optional<qint64> ruleId(const Json &entry)
{
    const auto it = entry.find("id");
    if (it == entry.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->is_number_unsigned() ? qint64(it->get<quint64>()) : it->get<qint64>();
    // Ids written by older builds may be texts.
    const QString text = it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

template <class E>
E enumOr(const std::optional<QString> &text, E fallback)
{
    return text ? fromWireName<E>(*text).value_or(fallback) : fallback;
}

QRegularExpression anchored(const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern)));
}

const QRegularExpression &ipv4Expression()
{
    static const QRegularExpression re =
        anchored(R"(((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))");
    return re;
}

bool isAllDigits(const QString &text, qsizetype minLength, qsizetype maxLength)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString cutAtFirst(const QString &text, QChar c)
{
    const qsizetype i = text.indexOf(c);
    return i < 0 ? text : text.left(i);
}

RulePatternCheck refused(const QString &message, const QString &examined)
{
    return RulePatternCheck{false, message, examined};
}

RulePatternCheck accepted(const QString &normalized)
{
    return RulePatternCheck{true, std::nullopt, normalized};
}

RulePatternCheck checkDomain(const QString &candidate)
{
    QString d = candidate.toLower();
    if (d.startsWith(QLatin1String("*.")))
        d.remove(0, 2);
    if (d.startsWith(u'.'))
        d.remove(0, 1);
    if (d.endsWith(u'.'))
        d.chop(1);
    const QString badFormat = QStringLiteral("域名格式不正确");
    if (d.isEmpty() || d.size() > 253)
        return refused(badFormat, candidate);
    static const QRegularExpression label = anchored("[A-Za-z0-9_-]+");
    for (const QString &part : d.split(u'.')) {
        if (part.isEmpty() || part.size() > 63)
            return refused(badFormat, candidate);
        if (!label.match(part).hasMatch())
            return refused(QStringLiteral("域名包含非法字符"), candidate);
    }
    return accepted(d);
}

RulePatternCheck checkAddress(const QString &candidate)
{
    const qsizetype slash = candidate.indexOf(u'/');
    const QString address = slash < 0 ? candidate : candidate.left(slash);
    const bool v4 = ipv4Expression().match(address).hasMatch();
    if (!v4 && !isIPv6Address(address))
        return refused(QStringLiteral("IP 或网段格式不正确"), candidate);
    const int maxPrefix = v4 ? 32 : 128;
    int prefix = maxPrefix;
    if (slash >= 0) {
        bool ok = false;
        prefix = candidate.mid(slash + 1).toInt(&ok);
        if (!ok || prefix < 0 || prefix > maxPrefix)
            return refused(QStringLiteral("子网掩码不正确"), candidate);
    }
    return accepted(address + u'/' + QString::number(prefix));
}

RulePatternCheck checkProcessName(const QString &pattern)
{
    const QString missing = QStringLiteral("请填写应用名称");
    QString name = pattern.trimmed();
    if (name.isEmpty())
        return refused(missing, QString());
    static const QRegularExpression separator(QStringLiteral(R"([\\/])"));
    const qsizetype lastSeparator = name.lastIndexOf(separator);
    if (lastSeparator >= 0)
        name = name.mid(lastSeparator + 1);
    if (name.startsWith(u'"') || name.startsWith(u'\''))
        name.remove(0, 1);
    if (name.endsWith(u'"') || name.endsWith(u'\''))
        name.chop(1);
    name = name.trimmed();
    if (name.isEmpty())
        return refused(missing, name);
    if (name.size() > 128)
        return refused(QStringLiteral("应用名称过长"), name);
    static const QRegularExpression allowed = anchored(R"([A-Za-z0-9._\-+@ ()]+)");
    if (!allowed.match(name).hasMatch())
        return refused(QStringLiteral("只能包含字母、数字、空格、括号、点、下划线、短横线、加号、@"), name);
    return accepted(name);
}

} // namespace

QString extractRuleAddress(const QString &pattern)
{
    QString t = pattern.trimmed();
    if (t.isEmpty())
        return t;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i).isSpace()) {
            t.truncate(i);
            break;
        }
    }
    const qsizetype scheme = t.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        t = t.mid(scheme + 3);
    t = cutAtFirst(cutAtFirst(t, u'?'), u'#');

    const qsizetype slash = t.indexOf(u'/');
    if (slash >= 0) {
        const QString before = t.left(slash);
        const bool prefixLength = isAllDigits(t.mid(slash + 1), 1, 3)
            && (ipv4Expression().match(before).hasMatch() || isIPv6Address(before));
        if (!prefixLength)
            t = before;
    }

    // A trailing ":digits" is a port, except that a full IPv6 address without
    // "::" also ends in ":digits"; cutting its last group would turn a valid
    // address into an invalid one. Only a host or an IPv6 address carries a
    // port: "a:1:2" keeps its ":2", or the saved text, read again, would lose
    // one more ":digits" on every pass.
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon > 0 && !t.contains(QLatin1String("::")) && isAllDigits(t.mid(colon + 1), 1, 5) && !isIPv6Address(t)) {
        const QString host = t.left(colon);
        if (!host.contains(u':') || isIPv6Address(host))
            t.truncate(colon);
    }
    return t.trimmed();
}


bool JsonCodec<UserRule>::read(const Json &j, UserRule &out, JsonError &err)
{
    auto rule = userRuleFromJson(j);
    if (!rule) {
        err = rule.error();
        return false;
    }
    if (!*rule) {
        err = JsonError{QString(), QStringLiteral("not a usable user rule")};
        return false;
    }
    out = std::move(**rule);
    return true;
}

Expected<std::optional<UserRule>, JsonError> userRuleFromJson(const Json &entry)
{
    if (!entry.is_object())
        return std::optional<UserRule>();
    UserRule r;
    const auto id = ruleId(entry);
    if (!id)
        return std::optional<UserRule>();
    r.id = *id;

    JsonError err;
    std::optional<QString> pattern, match, target;
    if (!optionalText(entry, "pattern", pattern, err) || !optionalText(entry, "match", match, err)
        || !optionalText(entry, "target", target, err) || !optionalText(entry, "lastError", r.lastError, err))
        return unexpected(std::move(err));
    if (!pattern || pattern->trimmed().isEmpty())
        return std::optional<UserRule>();
    r.pattern = pattern->trimmed();
    r.match = enumOr(match, UserRuleMatch::suffix);
    r.target = enumOr(target, UserRuleTarget::direct);

    const auto enabled = entry.find("enabled");
    r.enabled = enabled == entry.end() || !enabled->is_boolean() || enabled->get<bool>();
    const auto order = entry.find("order");
    r.order = order != entry.end() && order->is_number_integer() ? order->get<qint64>() : 0;
    const auto created = entry.find("createdAt");
    r.createdAt = created != entry.end() && created->is_number_integer() ? created->get<qint64>() : clock().nowMs();
    return std::optional<UserRule>(std::move(r));
}

Json userRuleToJson(const UserRule &rule)
{
    Json j = Json::object();
    j["id"] = rule.id;
    j["pattern"] = toStd(rule.pattern);
    j["match"] = std::string(wireName(rule.match));
    j["target"] = std::string(wireName(rule.target));
    j["enabled"] = rule.enabled;
    j["order"] = rule.order;
    j["createdAt"] = rule.createdAt;
    if (rule.lastError)
        j["lastError"] = toStd(*rule.lastError);
    return j;
}

QString encodeUserRules(const QList<UserRule> &rules)
{
    Json list = Json::array();
    for (const UserRule &r : rules)
        list.push_back(userRuleToJson(r));
    return fromStd(list.dump());
}

Expected<QList<UserRule>, JsonError> decodeUserRules(const QString &text)
{
    const Json list = Json::parse(toStd(text), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return unexpected(JsonError{QString(), QStringLiteral("expected a JSON list")});
    QList<UserRule> rules;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto rule = userRuleFromJson(list[i]);
        if (!rule) {
            JsonError err = rule.error();
            detail::prefixPath(err, QStringLiteral("[%1]").arg(i));
            return unexpected(std::move(err));
        }
        if (*rule)
            rules.append(std::move(**rule));
    }
    return rules;
}

RulePatternCheck normalizeRulePattern(const QString &pattern, UserRuleMatch match)
{
    const QString candidate = extractRuleAddress(pattern);
    // The address extraction keeps what stands before a "/", which is
    // nothing for an absolute path; a process is named by the last part of
    // its path, so the process check sees the whole pattern.
    if (match == UserRuleMatch::process && candidate.isEmpty() && !pattern.trimmed().isEmpty())
        return checkProcessName(pattern.trimmed());
    if (candidate.isEmpty())
        return refused(QStringLiteral("请填写地址"), QString());
    for (QChar c : candidate)
        if (c == u',' || c.isSpace() || c.unicode() < 0x20)
            return refused(QStringLiteral("请只填一个地址，多个请用「批量添加」"), candidate);

    switch (match) {
    case UserRuleMatch::suffix:
    case UserRuleMatch::exact:
        return checkDomain(candidate);
    case UserRuleMatch::keyword: {
        const QString keyword = candidate.toLower();
        if (keyword.size() > 253)
            return refused(QStringLiteral("关键词太长"), keyword);
        return accepted(keyword);
    }
    case UserRuleMatch::ipcidr:
        return checkAddress(candidate);
    case UserRuleMatch::process:
        return checkProcessName(pattern.trimmed());
    }
    return refused(QStringLiteral("格式错误"), candidate);
}

std::optional<QString> userRuleToCoreRule(const UserRule &rule)
{
    const RulePatternCheck check = normalizeRulePattern(rule.pattern, rule.match);
    if (!check.valid)
        return std::nullopt;
    QString policy;
    switch (rule.target) {
    case UserRuleTarget::direct:
        policy = QStringLiteral("DIRECT");
        break;
    case UserRuleTarget::proxy:
        policy = QStringLiteral("MATCH");
        break;
    case UserRuleTarget::reject:
        policy = QStringLiteral("REJECT");
        break;
    }
    const QString &n = check.normalized;
    switch (rule.match) {
    case UserRuleMatch::suffix:
        return QStringLiteral("DOMAIN-SUFFIX,") + n + u',' + policy;
    case UserRuleMatch::exact:
        return QStringLiteral("DOMAIN,") + n + u',' + policy;
    case UserRuleMatch::keyword:
        return QStringLiteral("DOMAIN-KEYWORD,") + n + u',' + policy;
    case UserRuleMatch::process:
        return QStringLiteral("PROCESS-NAME,") + n + u',' + policy;
    case UserRuleMatch::ipcidr:
        return (n.contains(u':') ? QStringLiteral("IP-CIDR6,") : QStringLiteral("IP-CIDR,")) + n + u',' + policy
            + QStringLiteral(",no-resolve");
    }
    return std::nullopt;
}

} // namespace bw
