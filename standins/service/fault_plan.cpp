/*
 * Keeps an ordered list of scripted faults and picks the one that applies to a given call. add
 * checks a rule's JSON and stores it under a fresh id; take then searches the same list, and
 * remove and toJson work on it too. The counts seen and fired live in the stored rules, so take
 * changes the plan it searches, and what it returns depends on the calls before.
 */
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
        QStringLiteral("commit_hang"),  QStringLiteral("slow"),        QStringLiteral("commit_gateway"),
        QStringLiteral("stream"),
    };
    return actions;
}

// A missing key and a value that is not a string both give an empty string, so a caller that must
// tell them apart looks at the JSON itself, as add does for a null message.
QString text(const Json &ruleJson, const char *key)
{
    const auto it = ruleJson.find(key);
    return it != ruleJson.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Only whole numbers count: 1.5 or "3" gives the fallback, as a missing key does.
qint64 number(const Json &ruleJson, const char *key, qint64 fallback = 0)
{
    const auto it = ruleJson.find(key);
    return it != ruleJson.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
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

int FaultPlan::add(const Json &ruleJson, QString *error)
{
    if (!ruleJson.is_object()) {
        *error = QStringLiteral("a fault is a JSON object");
        return 0;
    }
    FaultRule rule;
    rule.action = text(ruleJson, "action");
    if (rule.action.isEmpty())
        rule.action = QStringLiteral("pass");
    if (!knownActions().contains(rule.action)) {
        *error = QStringLiteral("unknown action %1").arg(rule.action);
        return 0;
    }
    // take compares method and host exactly, so their case is settled here; the host is
    // lower-cased just as copyRequest does it for a request.
    rule.method = text(ruleJson, "method").toUpper();
    rule.path = text(ruleJson, "path");
    rule.host = text(ruleJson, "host").toLower();
    rule.skip = int(number(ruleJson, "skip"));
    rule.times = int(number(ruleJson, "times"));
    rule.delayMs = number(ruleJson, "delay_ms");
    rule.rateKbps = number(ruleJson, "rate_kbps", 16);
    // Read as a double, not through number, so that a fraction such as 0.5 is kept.
    if (const auto bps = ruleJson.find("rate_bps"); bps != ruleJson.end()) {
        if (!bps->is_number() || bps->get<double>() <= 0) {
            *error = QStringLiteral("rate_bps must be a positive number");
            return 0;
        }
        rule.rateBps = bps->get<double>();
    }
    rule.code = int(number(ruleJson, "code"));
    rule.httpStatus = int(number(ruleJson, "http_status"));
    rule.message = text(ruleJson, "message");
    // text gives an empty string for null as well as for a missing key; this flag keeps the two
    // apart. contains comes first because operator[] on a const object needs the key to exist.
    rule.emptyMessage = ruleJson.contains("message") && ruleJson["message"].is_null();
    rule.data = ruleJson.value("data", Json(nullptr));
    rule.meta = ruleJson.value("meta", Json(nullptr));
    rule.contentType = text(ruleJson, "content_type").toUtf8();
    if (ruleJson.contains("body_base64"))
        rule.body = QByteArray::fromBase64(text(ruleJson, "body_base64").toLatin1());
    else
        rule.body = text(ruleJson, "body").toUtf8();
    rule.repeat = text(ruleJson, "repeat").toUtf8();
    if (const auto h = ruleJson.find("headers"); h != ruleJson.end() && h->is_object()) {
        for (auto it = h->begin(); it != h->end(); ++it) {
            const QByteArray name = QByteArray::fromStdString(it.key());
            // A value that is not a string goes out as its JSON text, so 5 becomes "5" and true
            // becomes "true".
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
    // An explicit code of 0 is accepted; only a rule that leaves the key out is refused.
    if (rule.action == u"code" && rule.code == 0 && !ruleJson.contains("code")) {
        *error = QStringLiteral("the code action needs a code");
        return 0;
    }
    // The id is given out after the last check, so a refused rule uses up no number and leaves the
    // list as it was. Ids start at 1, which keeps 0 free to mean failure, and clearing the list
    // does not start them again.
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

// Walks the whole list even after a rule is chosen, since later rules must still count the call.
// With skip 2 and times 1, calls one and two raise seen to 1 and 2 and pass, call three fires, and
// call four passes because fired has reached times. A later rule uses up its own skip while an
// earlier one fires.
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
        // A copy, taken after fired was raised, so the caller's rule outlives a later remove or
        // clear.
        chosen = r;
    }
    return chosen;
}

} // namespace bw::service
