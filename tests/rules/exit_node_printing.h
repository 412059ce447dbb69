#pragma once

// Readable failures of the exit node's parse: the message and the entry, not
// the record's bytes.

#include "rules/exit_node_paste.h"

#include <ostream>

namespace bw {

inline void PrintTo(const ExitNodeParseResult &r, std::ostream *os)
{
    *os << (r.ok ? "ok " : "failed ") << r.error.toStdString() << " "
        << r.entry.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace bw
