#pragma once

// The start-up's look for a split payment still being paid. The controller's
// start-up reaches it while the start gate may still be restoring the kept
// session: a probe sent then is refused before it leaves (the session is not
// active yet), so the one check of the start would find nothing. It therefore
// runs once the start has answered whether anyone is signed in: at once when
// signed in already, at the first settled auth state when still unknown, and
// not at all when the start ends signed out (a later sign-in is not the start).

#include "models/records/enums_account.h"
#include "platform/value_notifier.h"

#include <functional>

namespace bw {

void checkOnceStartIsSignedIn(ValueNotifier<AuthState> &authState, std::function<void()> check);

} // namespace bw
