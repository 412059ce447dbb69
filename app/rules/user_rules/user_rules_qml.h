#pragma once

namespace bw {

// UserRuleDialogModel for the rule dialog. Safe to call more than once.
void registerUserRuleQmlTypes();

} // namespace bw
