#pragma once

namespace bw {

// Puts the process-wide user-rule and internal-network services behind the
// configuration document's rule sources. Slots a test or the host already
// filled are left alone.
void installRuleSources();

} // namespace bw
