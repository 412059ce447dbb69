#pragma once

namespace bw {

// The custom rules and intranet pages' C++ types, for QML.
void registerUserRulesQmlTypes();

} // namespace bw
