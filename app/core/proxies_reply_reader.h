#pragma once

// The getProxies reply is one object keyed by proxy name: tens of megabytes
// for a large subscription. Passing it through a Json tree of every entry
// cost several times what reading the bytes does, so the reply line is read
// in one pass of RapidJSON's event parser straight into the records of
// ProxiesData, keeping of each entry only the fields a record holds (every
// other field is passed over unread). Anything this reader does not take for
// certain, a value of another kind than a record holds among them, is left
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
// anything the usual decode must judge (an entry that is no object or lacks
// its name or type as texts, a wrong kind of value where the records read
// one, a key given twice at the reply's own levels, nesting beyond the
// decode's limit, a NUL or a lone low surrogate escape).
std::optional<ProxiesReplyLine> readProxiesReplyLine(std::string_view utf8);

// The core's getProxies reply read into what the groups are built from; its
// entries are moved, not copied, out of the reply. An error names what did
// not read.
Expected<ProxiesData, QString> takeProxiesData(Json reply);

} // namespace bw
