#pragma once

// Shop and payments.

#include "models/values/enum_support.h"

namespace bw {

// Fixed order. Each member carries the text of the server's transition type; a text that matches no member
// other than unknown reads as unknown.
enum class SeatTransition { newPurchase, renew, upsizeOverride, downsizeBlocked, unknown };
BOOST_DESCRIBE_ENUM(SeatTransition, newPurchase, renew, upsizeOverride, downsizeBlocked, unknown)

// The server's transition-type text of each member.
constexpr std::string_view seatTransitionText(SeatTransition t)
{
    constexpr std::array<std::string_view, 5> texts{
        "new_purchase", "renew", "upsize_override", "downsize_blocked", "unknown"};
    return texts[enumIndex(t)];
}

// A text that matches no member other than unknown reads as unknown.
constexpr SeatTransition seatTransitionFromText(std::string_view text)
{
    for (SeatTransition t : enumMembers<SeatTransition>())
        if (t != SeatTransition::unknown && seatTransitionText(t) == text)
            return t;
    return SeatTransition::unknown;
}

// Payment lane of a seat purchase.
enum class SeatPaymentLane { balance, direct, none, split };
BOOST_DESCRIBE_ENUM(SeatPaymentLane, balance, direct, none, split)

// Phase of a seat quote; starts idle.
enum class SeatQuotePhase { error, idle, quoted, quoting };
BOOST_DESCRIBE_ENUM(SeatQuotePhase, error, idle, quoted, quoting)

// Result of saving a pending-purchase marker.
enum class PendingSaveOutcome { existingPending, ioError, ok, storageCorrupt };
BOOST_DESCRIBE_ENUM(PendingSaveOutcome, existingPending, ioError, ok, storageCorrupt)

// Result of looking up a pending-purchase marker.
enum class MarkerLookupState { absent, corrupt, found };
BOOST_DESCRIBE_ENUM(MarkerLookupState, absent, corrupt, found)

// Result of probing the server for a pending purchase intent.
enum class PendingIntentProbeStatus { failed, noPending, pending };
BOOST_DESCRIBE_ENUM(PendingIntentProbeStatus, failed, noPending, pending)

// The user's answer to a purchase interception.
enum class InterceptResult { cancel, proceed, switchPlan };
BOOST_DESCRIBE_ENUM(InterceptResult, cancel, proceed, switchPlan)

} // namespace bw
