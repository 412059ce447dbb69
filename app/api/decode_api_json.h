#pragma once

#include "platform/expected.h"
#include "platform/json.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

// Bodies of this many bytes or more are decoded on the background pool, so a
// subscription document does not stall the screens.
inline constexpr qsizetype kApiBackgroundDecodeBytes = 51200;

// Strict UTF-8 (a malformed sequence is an error), then JSON. The error is
// "Invalid API JSON response: " followed by what went wrong.
QCoro::Task<Expected<Json, QString>> decodeApiJson(QByteArray body);

// The same decode, done where it is called.
Expected<Json, QString> decodeApiJsonNow(const QByteArray &body);

} // namespace bw
