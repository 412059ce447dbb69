/*
 * Asks the core for its memory use and parses the trimmed answer: "2048\n" gives 2048, "-5" or "2
 * KB" gives 0.
 */
#include "core/core_memory.h"

#include "core/core_client.h"

namespace bw {

qint64 parseCoreMemory(const QString &answer)
{
    bool ok = false;
    const qint64 bytes = answer.trimmed().toLongLong(&ok);
    return ok && bytes > 0 ? bytes : 0;
}

QCoro::Task<qint64> readCoreMemory(CoreClient &client)
{
    const QString answer = co_await client.getMemory();
    co_return parseCoreMemory(answer);
}

} // namespace bw
