#pragma once

// The public services that tell the app its own public address and country,
// and how each one's reply is read. Which service answers first does not
// matter; the table only fixes the order the requests start in.

#include "models/records/page_states.h"
#include "platform/expected.h"
#include "platform/json.h"
#include "platform/replaceable.h"

#include <QList>
#include <QString>

namespace bw {

// A: "ip"/"country_code"; B: "ip"/"cc"; C: "query"/"countryCode"; D: "ip"/"country".
enum class IpLookupParser { A, B, C, D };

struct IpLookupService
{
    QString endpoint;
    IpLookupParser parser = IpLookupParser::A;
};

// Both fields must be texts; anything else fails with "invalid json".
Expected<IpInfo, QString> parseIpLookupReply(IpLookupParser parser, const Json &reply);

// The built-in table (seven services), unless a replacement is installed.
const QList<IpLookupService> &ipLookupServices();
inline Replaceable<const QList<IpLookupService> *> &installedIpLookupServices()
{
    return processWideSlot<const QList<IpLookupService> *>();
}

} // namespace bw
