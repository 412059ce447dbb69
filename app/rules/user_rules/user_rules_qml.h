#pragma once

namespace bw {

// The rule dialog's, the custom rules page's and the intranet page's models.
// Safe to call more than once.
void registerUserRuleQmlTypes();

} // namespace bw
