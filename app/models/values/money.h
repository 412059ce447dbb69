#pragma once

// Money is integer fen everywhere in the app. The service writes yuan as
// JSON decimals; they become fen once, where a reply is read, and go back out
// as decimals only where a request body needs yuan.

#include "platform/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace bw {

// A signed count of fen (1/100 yuan).
using Fen = qint64;

// A JSON number of yuan as fen, to the nearest fen, halves away from zero.
// The number is read as the decimal the service wrote (the shortest text of
// the parsed value), not through binary arithmetic, so 999.01 is 99901.
// Nothing for a non-number or an amount of ten trillion yuan or more (10^15
// fen): up to there the amount's two-decimal text reads back as itself.
std::optional<Fen> fenFromYuanJson(const Json &value);

// "¥12.50": the amount with two decimals behind the yuan sign.
QString formatYuan(Fen fen);
// The log form of an amount: "12.0", "12.5", "12.34".
QString yuanLogText(Fen fen);
// The amount as the decimal yuan a request body carries (12.5 for 1250 fen).
Json yuanJson(Fen fen);

} // namespace bw
