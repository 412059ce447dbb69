#pragma once

// The account's internal network: domains and address ranges that always go
// direct, and whose names the system resolver answers.

#include "models/values/ordered_map.h"
#include "models/values/record_json.h"

namespace bw {

struct InternalNetworkSettings
{
    QList<QString> domainSuffixes;
    QList<QString> cidrs;
    bool useSystemDns = true;
    bool operator==(const InternalNetworkSettings &) const = default;
};
BOOST_DESCRIBE_STRUCT(InternalNetworkSettings, (), (domainSuffixes, cidrs, useSystemDns))

inline Json internalNetworkConfigToJson(const InternalNetworkSettings &s)
{
    return toJson(s);
}

inline bool internalNetworkConfigIsEmpty(const InternalNetworkSettings &s)
{
    return s.domainSuffixes.isEmpty() && s.cidrs.isEmpty();
}

// What the internal-network step added to one configuration.
struct InternalNetworkInjection
{
    QList<QString> suffixes;
    bool useSystemDns = false;
    bool isEmpty() const { return suffixes.isEmpty(); }
    bool operator==(const InternalNetworkInjection &) const = default;
};
BOOST_DESCRIBE_STRUCT(InternalNetworkInjection, (), (suffixes, useSystemDns))

// The configuration's "dns" map, edited in place; nullptr when there is none.
Json *dnsSectionOf(Json &config);

// Sends every internal suffix to the system resolver ("+.<suffix>" ->
// ["system://"]), keeping entries already there. Nothing without a DNS
// section or when it is switched off ("enable" exactly false).
void addInternalNameserverPolicy(Json &config, const QList<QString> &suffixes);
// Keeps internal names out of fake IPs; nothing in "rule" filter mode, where
// the list would mean the opposite.
void addInternalFakeIpFilter(Json &config, const QList<QString> &suffixes);

// The same for the user's own DNS settings record.
OrderedMap<QString, QString> addInternalNameserverPolicyToDns(const OrderedMap<QString, QString> &policy,
                                                              const InternalNetworkInjection &injection);
QList<QString> addInternalFakeIpFilterToDns(const QList<QString> &filter, const InternalNetworkInjection &injection);

} // namespace bw
