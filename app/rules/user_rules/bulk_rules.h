#pragma once

// Reading a pasted list of addresses, one per line, into rule entries. Every
// line is user text: nothing here trusts its shape.

#include "rules/user_rules/rules_page_context.h"

#include <QList>
#include <QString>

namespace bw {

// BulkRuleParseResult is the bulk page's answer (rules_page_context.h).
// Lines split at every run of carriage returns and line feeds. A leading
// "+", "-" or "!" picks the target proxy, direct or reject; without one the
// default applies. "#" starts a comment line.
BulkRuleParseResult parseBulkRuleLines(const QString &text, UserRuleTarget defaultTarget);

// An address or a range reads as ipcidr, anything else as suffix.
UserRuleMatch detectRuleMatch(const QString &text);

} // namespace bw
