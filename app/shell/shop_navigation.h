#pragma once

// Opening the shop from a shortcut on any page: the page's own routes close
// first, so going back to that page later shows its root, not the sub-page
// the shortcut sat on.

#include "models/records/enums_account.h"
#include "platform/state/provider_container.h"

#include <functional>
#include <optional>

class QObject;

namespace bw {

// Runs popToFirst (the pop of the stack the shortcut's page sits in; empty
// when it sits in none), then selects the shop page. The page change happens
// whatever the pop does: a failing pop is only logged.
void openShop(ProviderContainer &container, const std::function<void()> &popToFirst);

// The pop of a screen navigator (a stack answering popToFirst); it throws
// when the navigator does not answer. Null gives the empty function.
std::function<void()> popToFirstOf(QObject *navigator);

// The nearest screen navigator holding item (item itself included), found
// through the visual parents; null when it sits in none.
QObject *navigatorAround(QObject *item);

// openShop from a button: the stack the button sits in closes to its root.
void openShopFrom(ProviderContainer &container, QObject *item);

// The one action for an account that cannot use the service: a disabled
// account can only be helped on the website's account page (the browser,
// else the link is copied), so it never lands in the shop; every other
// reason, and none, shows the shop page (logged and dropped without an app
// state to show it in).
void openUserCenter(ProviderContainer *container, const std::optional<BlockReason> &reason);

} // namespace bw
