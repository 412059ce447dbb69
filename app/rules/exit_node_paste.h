#pragma once

#include "rules/exit_node_validation.h"

#include <QString>

namespace bw {

// The longest paste read, after trimming: one node never needs more, and the
// parser never sees a larger text.
inline constexpr qsizetype kExitNodePasteMaxChars = 16384;

// The chain page's paste: trimmed, capped, read as YAML, reduced to one node
// and validated. A parse failure shows the parser's message to the user but
// logs only its kind and position, since the message can quote the paste.
ExitNodeParseResult parseExitNodePaste(const QString &text);

} // namespace bw
