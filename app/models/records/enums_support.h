#pragma once

// Onboarding, messages and support.

#include "models/values/enum_support.h"

namespace bw {

// The platforms the support pages could tell apart; nothing branches on it.
enum class SupportPlatform { macos, other };
BOOST_DESCRIBE_ENUM(SupportPlatform, macos, other)

// Load state of the support chat panel.
enum class SupportPanelLoadState { error, loading, ready };
BOOST_DESCRIBE_ENUM(SupportPanelLoadState, error, loading, ready)

// Private to the one module that uses each of them; printed with a leading "_".
namespace priv {

// The user's choice in the first-run authorisation dialog.
enum class WizardChoice { authorize, skip };
BOOST_DESCRIBE_ENUM(WizardChoice, authorize, skip)

// The user's choice in the authorisation dialog after an upgrade.
enum class PostUpgradeChoice { authorize, skip };
BOOST_DESCRIBE_ENUM(PostUpgradeChoice, authorize, skip)

// State of one step of the welcome progress.
enum class StepState { active, done, pending };
BOOST_DESCRIBE_ENUM(StepState, active, done, pending)

// Which devices a help entry is for.
enum class FaqAudience { all, android, desktop };
BOOST_DESCRIBE_ENUM(FaqAudience, all, android, desktop)

// Whether the support web view is available.
enum class WebViewAvailability { available, checking };
BOOST_DESCRIBE_ENUM(WebViewAvailability, available, checking)

} // namespace priv

} // namespace bw
