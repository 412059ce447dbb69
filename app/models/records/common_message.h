/*
 * Holds a short notice and its optional button as plain values that compare member by member.
 */
#pragma once

#include "models/values/record.h"

namespace bw {

// The action button of a notice.
struct MessageActionState
{
    QString actionText;
    Callback<void()> action;
    // The callback takes part too, so equal texts with unequal callbacks make unequal buttons.
    bool operator==(const MessageActionState &) const = default;
};
BOOST_DESCRIBE_STRUCT(MessageActionState, (), (actionText, action))

// A transient notice.
struct CommonMessage
{
    QString id;
    QString text;
    Duration duration = std::chrono::seconds(3);
    std::optional<MessageActionState> actionState;
    bool operator==(const CommonMessage &) const = default;
};
BOOST_DESCRIBE_STRUCT(CommonMessage, (), (id, text, duration, actionState))

} // namespace bw
