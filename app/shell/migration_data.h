#pragma once

// What the start-up data migration carries and decides: the migrated data,
// the route a stored configuration takes, the bypass-list step every migrated
// configuration goes through, the process-wide data version and the store
// operations the route runner is handed.

#include "models/records/enums_storage.h"
#include "models/records/profile.h"
#include "platform/expected.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The data version this build writes.
inline constexpr qint64 kCurrentDataVersion = 2;

// Set once, when the migration has read the stored version.
struct DataMigrationState
{
    std::optional<qint64> storedVersion;
    const qint64 currentVersion = kCurrentDataVersion;
};

// Made on first use and never replaced.
DataMigrationState &dataMigrationState();

// Data on its way into the stores. Data that needs no legacy transformation
// has the stored configuration map (or none) and four empty lists.
struct MigrationData
{
    // A Config in its stored form.
    std::optional<Json> configMap;
    QList<Rule> rules;
    QList<Script> scripts;
    QList<Profile> profiles;
    QList<ProfileRuleLink> links;

    bool hasNoRows() const { return rules.isEmpty() && scripts.isEmpty() && profiles.isEmpty() && links.isEmpty(); }
};
BOOST_DESCRIBE_STRUCT(MigrationData, (), (configMap, rules, scripts, profiles, links))
BW_DEEP_EQUALITY(MigrationData)

// The route for the stored data. parseAttempt answers whether the stored
// configuration reads; it is asked only for stored version 2.
MigrationRoute chooseMigrationRoute(const std::optional<Json> &storedMap, const std::function<bool()> &parseAttempt,
                                    qint64 storedVersion);

// The routes that turn the legacy layout into rows first.
inline bool isTransformingRoute(MigrationRoute route)
{
    return route == MigrationRoute::v0Transform || route == MigrationRoute::v2DamagedV0Retry;
}

// The bypass list of data version 1: the first seventeen patterns of today's
// default list.
QList<QString> dataVersion1BypassDomains();

// Adds the patterns that data version 2 brought ("169.254.*", "*.lan",
// "*.home.arpa") to the stored "networkProps.bypassDomain", keeping the user's
// own entries; a stored list that is not an array counts as the version-1
// default. Harmless on migrated data. Fails when the stored list holds
// something other than texts.
Expected<MigrationData, QString> migrateBypassDomains(MigrationData data);

// The shell's store operations for one migration run, in the order the route
// runner is handed them.
struct MigrationStoreOps
{
    std::function<qint64()> readStoredConfigVersion;
    std::function<std::optional<Json>()> readLegacyClashConfig;
    std::function<bool()> clearClashConfig;
    std::function<bool(qint64 version)> writeStoredConfigVersion;
    // Runs the legacy transformation of the stored map on a background worker.
    std::function<QCoro::Task<Expected<MigrationData, QString>>(Json storedMap)> runV0TransformIsolated;
};

} // namespace bw
