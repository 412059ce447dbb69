#pragma once

namespace bw {

// SupportBallModel (made by the chat host's ball entry) and
// SupportBallSettingModel for the ball's views.
void registerSupportBallQmlTypes();

} // namespace bw
