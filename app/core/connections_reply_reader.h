#pragma once

// The getConnections reply arrives every second with thousands of
// connections, so it is read in one pass over a RapidJSON document instead of
// through a Json tree and the generic record reader. The result is the one
// the generic reader gives; anything this reader does not take for certain is
// left to it.

#include "core/core_records.h"

#include <QByteArrayView>

#include <optional>

namespace bw {

// The snapshot of a well-formed reply (an explicit null list included), or
// none when the reply is malformed, not of the connections form or holds a
// connection the generic reader must judge. Takes the UTF-8 text.
std::optional<ConnectionsSnapshot> readConnectionsReply(QByteArrayView utf8);

} // namespace bw
