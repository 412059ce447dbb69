#pragma once

// The getProxies reply is one object keyed by proxy name: tens of megabytes
// for a large subscription. Passing it through a Json tree of every entry
// cost several times what reading the bytes does, so the reply line is read
// in one pass of RapidJSON's event parser straight into ProxiesData, keeping
// of each entry only the fields the groups are built from, each as the tree
// would have held it. Anything this reader does not take for certain is left
// to the usual decode and takeProxiesData, which judge and word it.

#include "core/core_messages.h"
#include "models/records/core_proxies.h"
#include "platform/expected.h"

#include <optional>
#include <string_view>

namespace bw {

struct ProxiesReplyLine
{
    // The envelope, its data left null: the data is in proxies.
    ActionResult envelope;
    ProxiesData proxies;
};

// The whole core line (UTF-8, already checked as such) of a getProxies
// reply, or none when the line is of another method, malformed, or holds
// anything the usual decode must judge (a wrong kind of value where the
// records read one, a key given twice at the reply's own levels, nesting
// beyond the decode's limit, a NUL or a lone low surrogate escape).
std::optional<ProxiesReplyLine> readProxiesReplyLine(std::string_view utf8);

// The core's getProxies reply read into what the groups are built from; its
// entries are moved, not copied, out of the reply. An error names what did
// not read.
Expected<ProxiesData, QString> takeProxiesData(Json reply);

} // namespace bw
