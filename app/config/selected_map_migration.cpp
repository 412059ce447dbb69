#include "config/selected_map_migration.h"

#include "models/records/app_log.h"
#include "config/selection_remap.h"

namespace bw {

void migrateSelectedMapAfterFetch(FetchCommitHost &host, const TransformResult &transform, qint64 generation,
                                  qint64 expectedProfileId)
{
    if (host.isStaleGeneration(generation))
        return;
    const std::optional<Profile> current = host.readCurrentProfile();
    if (!current)
        return;
    if (host.managedProfileId() != current->id)
        return;
    if (expectedProfileId != current->id) {
        appLog(QStringLiteral("[subscription] selectedMap migration skipped — profile reassigned (expected=%1, "
                              "current=%2)")
                   .arg(expectedProfileId)
                   .arg(current->id),
               LogLevel::warning);
        return;
    }

    const ProxySelections &stored = current->selectedMap;
    const ProxySelections base = renameLegacyCustomExitGroups(stored);
    ProxySelections result;
    if (transform.groupMembers.isEmpty()) {
        // A degraded transformation carries no chain groups; a selection left
        // on one would make the core fall back to a shared node without a word.
        result = stripChainSelections(base);
        if (result == stored)
            return;
        appLog(QStringLiteral("[subscription] transform degraded 且提交里没有链组 → 清除 selectedMap "
                              "里的链式选择(避免静默回落共享节点)"),
               LogLevel::warning);
    } else {
        result = remapSelectionsAfterTransform(transform, base);
        if (result == stored)
            return;
    }

    Profile updated = *current;
    updated.selectedMap = result;
    host.upsertProfileAndSelect(updated);
}

} // namespace bw
