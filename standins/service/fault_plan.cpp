#include "fault_plan.h"

#include <QSet>

namespace bw::service {

namespace {

const QSet<QString> &knownActions()
{
    static const QSet<QString> actions = {
        QStringLiteral("pass"),         QStringLiteral("code"),        QStringLiteral("raw"),
        QStringLiteral("gateway_html"), QStringLiteral("malformed_json"), QStringLiteral("expire_token"),
        QStringLiteral("drop"),         QStringLiteral("hang"),        QStringLiteral("commit_drop"),
        QStringLiteral("commit_hang"),  QStringLiteral("slow"),
    };
    return actions;
}

QString text(const Json &spec, const char *key)
{
    const auto it = spec.find(key);
    return it != spec.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

qint64 number(const Json &spec, const char *key, qint64 fallback = 0)
{
    const auto it = spec.find(key);
    return it != spec.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

bool pathMatches(const QString &pattern, const QString &path)
{
    if (pattern.isEmpty())
        return true;
    if (pattern.endsWith(u'*'))
        return path.startsWith(QStringView(pattern).chopped(1));
    return pattern == path;
}

} // namespace

int FaultPlan::add(const Json &spec, QString *error)
{
    if (!spec.is_object()) {
        *error = QStringLiteral("a fault is a JSON object");
        return 0;
    }
    FaultRule rule;
    rule.action = text(spec, "action");
    if (rule.action.isEmpty())
        rule.action = QStringLiteral("pass");
    if (!knownActions().contains(rule.action)) {
        *error = QStringLiteral("unknown action %1").arg(rule.action);
        return 0;
    }
    rule.method = text(spec, "method").toUpper();
    rule.path = text(spec, "path");
    rule.host = text(spec, "host").toLower();
    rule.skip = int(number(spec, "skip"));
    rule.times = int(number(spec, "times"));
    rule.delayMs = number(spec, "delay_ms");
    rule.rateKbps = number(spec, "rate_kbps", 16);
    rule.code = int(number(spec, "code"));
    rule.httpStatus = int(number(spec, "http_status"));
    rule.message = text(spec, "message");
    rule.data = spec.value("data", Json(nullptr));
    rule.meta = spec.value("meta", Json(nullptr));
    rule.contentType = text(spec, "content_type").toUtf8();
    if (spec.contains("body_base64"))
        rule.body = QByteArray::fromBase64(text(spec, "body_base64").toLatin1());
    else
        rule.body = text(spec, "body").toUtf8();
    if (const auto h = spec.find("headers"); h != spec.end() && h->is_object()) {
        for (auto it = h->begin(); it != h->end(); ++it) {
            const QByteArray name = QByteArray::fromStdString(it.key());
            const QByteArray value = it->is_string() ? QByteArray::fromStdString(it->get<std::string>())
                                                     : QByteArray::fromStdString(it->dump());
            // A header must not be able to split the reply.
            if (name.contains('\r') || name.contains('\n') || name.contains(':') || value.contains('\r')
                || value.contains('\n')) {
                *error = QStringLiteral("a header name or value with a line break or colon");
                return 0;
            }
            rule.headers.append({name, value});
        }
    }
    if (rule.skip < 0 || rule.times < 0 || rule.delayMs < 0 || rule.rateKbps <= 0) {
        *error = QStringLiteral("skip, times and delay_ms must not be negative, rate_kbps must be positive");
        return 0;
    }
    if (rule.action == u"code" && rule.code == 0 && !spec.contains("code")) {
        *error = QStringLiteral("the code action needs a code");
        return 0;
    }
    rule.id = m_nextId++;
    m_rules.append(rule);
    return rule.id;
}

bool FaultPlan::remove(int id)
{
    return m_rules.removeIf([id](const FaultRule &r) { return r.id == id; }) > 0;
}

Json FaultPlan::toJson() const
{
    Json out = Json::array();
    for (const FaultRule &r : m_rules) {
        out.push_back({{"id", r.id},           {"method", toStd(r.method)}, {"path", toStd(r.path)},
                       {"host", toStd(r.host)}, {"action", toStd(r.action)}, {"skip", r.skip},
                       {"times", r.times},      {"seen", r.seen},            {"fired", r.fired},
                       {"delay_ms", r.delayMs}});
    }
    return out;
}

std::optional<FaultRule> FaultPlan::take(const QString &method, const QString &path, const QString &host)
{
    std::optional<FaultRule> chosen;
    for (FaultRule &r : m_rules) {
        if ((!r.method.isEmpty() && r.method != method) || (!r.host.isEmpty() && r.host != host)
            || !pathMatches(r.path, path))
            continue;
        ++r.seen;
        if (chosen || r.seen <= r.skip || (r.times > 0 && r.fired >= r.times))
            continue;
        ++r.fired;
        chosen = r;
    }
    return chosen;
}

} // namespace bw::service
