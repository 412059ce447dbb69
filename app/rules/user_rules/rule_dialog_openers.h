#pragma once

// The rule dialog and the quick block wizard, opened above every page through
// the window's dialog host. A page's context can open them with these.

#include "models/records/enums_storage.h"
#include "rules/user_rule.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// A rule, the delete marker, or none when cancelled (or no host shows it).
QCoro::Task<std::optional<UserRule>> openUserRuleDialog(std::optional<UserRule> existing, UserRuleTarget defaultTarget,
                                                        std::optional<UserRuleMatch> initialMatch);
// The chosen card, or none.
QCoro::Task<std::optional<RejectIntent>> openQuickRuleWizard();

} // namespace bw
