#pragma once

// The cached answer to "may this user administer the machine", kept by the
// TUN authorisation and replaced only by altered copies.

#include "models/values/record.h"

#include <QDateTime>

#include <optional>

namespace bw {

struct MacosAdminState
{
    // None while unknown; a failed check keeps what it had.
    std::optional<bool> isAdmin;
    bool checking = false;
    // The user put the one-time TUN authorisation prompt off.
    bool promptDismissed = false;
    // End of the last finished check.
    std::optional<QDateTime> checkedAt;
};
BOOST_DESCRIBE_STRUCT(MacosAdminState, (), (isAdmin, checking, promptDismissed, checkedAt))
BW_DEEP_EQUALITY(MacosAdminState)

// Replacements for copyAdminState. A field left out keeps its value. Only
// isAdmin can be cleared, by giving it as absent: `{.isAdmin = std::optional<bool>()}`.
struct MacosAdminStateChanges
{
    std::optional<std::optional<bool>> isAdmin;
    std::optional<bool> checking;
    std::optional<bool> promptDismissed;
    std::optional<QDateTime> checkedAt;
};

inline MacosAdminState copyAdminState(const MacosAdminState &state, const MacosAdminStateChanges &changes)
{
    MacosAdminState next = state;
    if (changes.isAdmin)
        next.isAdmin = *changes.isAdmin;
    if (changes.checking)
        next.checking = *changes.checking;
    if (changes.promptDismissed)
        next.promptDismissed = *changes.promptDismissed;
    if (changes.checkedAt)
        next.checkedAt = *changes.checkedAt;
    return next;
}

} // namespace bw
