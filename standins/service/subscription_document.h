#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <string>

namespace bw::service {

struct SubscriptionLine
{
    QString name;
    QString region;
    QString type; // ss, vmess, ssr, anytls
    int lineId = 0;
    int port = 0;
};
using SubscriptionLines = QList<SubscriptionLine>;

// The lines every account is given, in document order.
const SubscriptionLines &subscriptionLines();

// The Clash document of one account: information nodes, the lines, a main
// select group, an automatic group, one group per region and rules.
// probeUrl is the test address of the automatic group. generated > 0 puts
// that many generated lines (ss, one password for the account, names
// "<region> 00001" over the regions in turn) in place of the fixed ones;
// generatedRules > 0 puts that many generated rules (domain suffixes and
// keywords, address ranges) ahead of the fixed ones.
std::string subscriptionYaml(const Json &account, const QString &probeUrl, int generated = 0,
                             int generatedRules = 0);

// {"upload","download","total","expire"} of the account.
Json subscriptionInfo(const Json &account);

// The failover policy document of the account, its line ids matching the
// heartbeat's proxy_to_line_id_map.
Json failoverPolicyDocument(const Json &account, qint64 policyRevision, const QString &probeUrl);

} // namespace bw::service
