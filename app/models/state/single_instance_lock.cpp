/*
 * Keeps the process-wide lock holder and a flag that only ever goes from false to true, and sorts
 * a failed lock attempt by exception type and error code.
 */
#include "models/state/single_instance_lock.h"

#include <filesystem>

namespace bw {

SingleInstanceLockHolder &singleInstanceLockHolder()
{
    static SingleInstanceLockHolder holder;
    return holder;
}

namespace {
bool g_lockAuthorityUncertain = false;
}

bool lockAuthorityUncertain()
{
    return g_lockAuthorityUncertain;
}

void markLockAuthorityUncertain()
{
    g_lockAuthorityUncertain = true;
}

QString singleInstanceLockFileName()
{
    return QStringLiteral("Brindlewave.lock");
}

SingleInstanceLockResult classifyLockFailure(const std::exception &failure)
{
    const auto *fs = dynamic_cast<const std::filesystem::filesystem_error *>(&failure);
    // The pointer form of the cast yields null for other exception types, so they end here instead
    // of throwing.
    if (!fs || !fs->code())
        return SingleInstanceLockResult::error;
    switch (fs->code().value()) {
    case 11:
    case 13:
    case 33:
    case 35:
        return SingleInstanceLockResult::contended;
    default:
        return SingleInstanceLockResult::error;
    }
}

} // namespace bw
