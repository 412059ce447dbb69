#pragma once

// Small pieces the configuration pipeline adds to, or derives from, the core
// configuration document.

#include "models/records/profile.h"
#include "platform/json.h"
#include "rules/internal_network.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// The sniffer section added to a configuration that has none.
Json buildSnifferConfig(bool overrideDestination);
// True when the configuration's "sniffer" is a map with at least one entry.
bool hasSnifferSection(const Json &config);

// Lower-case hex MD5 of the text's UTF-8 bytes; names provider files.
QString md5Hex(const QString &text);

// The injections change the document in place and fail open: a failure is
// logged and the document goes on as it was at that point. Each logs its
// first success once per process.

// The sniffer's preferences (kSnifferRemoteEnabledKey and
// kSnifferOverrideDestinationKey, rules/chain_injection.h), which the client
// API layer writes from the service's reply; a missing value reads as true.

void injectSniffer(Json &document);
// Private and special ranges bypass the TUN device, whether or not it is on.
void injectTunBypassRoutes(Json &document);
// Intranet domains and ranges go direct; appends its rules to addedRules.
QCoro::Task<InternalNetworkInjection> injectInternalNetwork(Json &document, QList<Rule> &addedRules);

// Whether the map takes a write and a removal; never leaves its probe behind.
bool isMutableMap(Json &map);

// Lets tests see the first-success lines again.
void resetInjectionLogFlagsForTesting();

} // namespace bw
