#pragma once

#include "platform/method_channel.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// One call on a host channel, bounded by timeoutMs on the Clock seam: the
// reply, or nothing when it did not come in time. A late reply is dropped.
// Each caller picks its own limit and its own fallback for nothing.
QCoro::Task<std::optional<MethodReply>> callChannel(MethodMessenger &messenger, QString channel, QString method,
                                                    QVariant arguments, qint64 timeoutMs);

} // namespace bw
