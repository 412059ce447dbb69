#pragma once

// The User-Agent the app's own general HTTP requests carry (the privileged
// helper, public-IP lookups). It lives below the core so that the helper
// client can use it.

namespace bw {

inline constexpr char kGeneralClientUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

} // namespace bw
