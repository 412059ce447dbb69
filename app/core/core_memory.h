#pragma once

// The core's own memory use, as its getMemory action answers it. The
// dashboard's memory card and the diagnosis's liveness probe read it the
// same way.

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

class CoreClient;

// The core's getMemory answer as bytes: a decimal text, anything else 0.
qint64 parseCoreMemory(const QString &answer);

// getMemory through the client's own time limit; no answer or an empty one
// gives 0.
QCoro::Task<qint64> readCoreMemory(CoreClient &client);

} // namespace bw
