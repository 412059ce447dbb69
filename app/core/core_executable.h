#pragma once

#include <QString>

namespace bw {

// Where the core executable is taken from: the environment variable, else the
// preference, else "BrindlewaveCore" next to the running executable. The two
// settings exist for development builds that keep the core elsewhere.
inline constexpr const char *kCorePathEnvironmentVariable = "BRINDLEWAVE_CORE_PATH";
inline constexpr const char *kCorePathPreferenceKey = "client_core_path_v1";
QString coreExecutablePath();

} // namespace bw
