#pragma once

namespace bw {

// SupportBallModel (made by the chat host's ball entry), the link to the
// host, what the ball keeps clear of (SupportBallClearance) and
// SupportBallSettingModel for the ball's views.
void registerSupportBallQmlTypes();

} // namespace bw
