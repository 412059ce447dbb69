#pragma once

// The one-time restore of the session tokens from a credential blob an older
// release left. The blob is trusted only when its install epoch matches the
// one in the preferences (or neither has one): a blob from another install,
// or from the state before epochs, must not bring back someone's session.

#include "api/session_tokens.h"

#include <qcoro/qcorotask.h>

namespace bw {

class BlobTokenRestore final : public SessionTokenRestore
{
public:
    // Does nothing once attempted in this process, whatever the outcome.
    QCoro::Task<> restoreOnce() override;
};

} // namespace bw
