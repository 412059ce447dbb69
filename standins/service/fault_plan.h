#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace bw::service {

// A scripted misbehaviour for requests that match method, path and host.
struct FaultRule
{
    int id = 0;
    QString method; // empty = any
    QString path;   // exact, or a prefix when it ends in "*"
    QString host;   // empty = any
    int skip = 0;   // matching calls let through first
    int times = 0;  // calls affected after that; 0 = every one
    int seen = 0;
    int fired = 0;

    // pass, code, raw, gateway_html, malformed_json, expire_token, drop, hang,
    // commit_drop, commit_hang, commit_gateway, slow, stream
    QString action;
    qint64 delayMs = 0; // waited before the action, for any action
    qint64 rateKbps = 0; // slow: the reply trickles out at this rate
    // slow: bytes a second in place of rate_kbps when above 0; a fraction
    // drips (0.5: a byte every two seconds).
    double rateBps = 0;
    int code = 0;
    int httpStatus = 0;
    QString message;
    // A code rule answers "scripted" for an empty or missing message, and the
    // empty message for a null one.
    bool emptyMessage = false;
    Json data;
    Json meta;
    QByteArray body;
    // stream: sent again every 100 ms after the head and body, until the
    // client goes; empty: the connection then stays open and silent.
    QByteArray repeat;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers; // added to the scripted reply
};

class FaultPlan final
{
public:
    // Adds a rule from its JSON form; returns its id, or 0 with error set.
    int add(const Json &ruleJson, QString *error);
    bool remove(int id);
    void clear() { m_rules.clear(); }
    Json toJson() const;

    // The first rule that fires for this call, counting the call against every
    // rule that matches it.
    std::optional<FaultRule> take(const QString &method, const QString &path, const QString &host);

private:
    QList<FaultRule> m_rules;
    int m_nextId = 1;
};

} // namespace bw::service
