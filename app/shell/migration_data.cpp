/*
 * Picks the route a stored configuration takes through the migration and extends its bypass list.
 * chooseMigrationRoute goes by the stored version first and looks into the map only where the
 * version leaves the choice open. migrateBypassDomains changes that one list and hands the rest of
 * the data back as it came.
 */
#include "shell/migration_data.h"

#include "models/records/network_props.h"
#include "system_proxy/bypass_domains.h"

namespace bw {

DataMigrationState &dataMigrationState()
{
    static DataMigrationState state;
    return state;
}

MigrationRoute chooseMigrationRoute(const std::optional<Json> &storedMap, const std::function<bool()> &parseAttempt,
                                    qint64 storedVersion)
{
    if (storedVersion > kCurrentDataVersion)
        return MigrationRoute::futureVersion;
    if (storedVersion == kCurrentDataVersion) {
        // Without a parseAttempt the configuration counts as unreadable.
        if (parseAttempt && parseAttempt())
            return MigrationRoute::v2Fast;
        // A damaged configuration that still has the legacy key is the
        // legacy layout stored under the new version (an interrupted
        // migration); it can be transformed again.
        if (storedMap && storedMap->is_object()) {
            const auto it = storedMap->find("proxiesStyle");
            if (it != storedMap->end() && !it->is_null())
                return MigrationRoute::v2DamagedV0Retry;
        }
        return MigrationRoute::v2DamagedThrow;
    }
    if (!storedMap)
        return MigrationRoute::freshDefaults;
    if (storedVersion != 0)
        return MigrationRoute::migratedRetry;
    // Version 0 alone does not settle the route: a map with this key counts as already
    // transformed, and any other stored value goes through the transformation.
    if (storedMap->is_object() && storedMap->contains("appSettingProps"))
        return MigrationRoute::migratedRetry;
    return MigrationRoute::v0Transform;
}

QList<QString> dataVersion1BypassDomains()
{
    // Depends on the order of the default list: a pattern inserted among the first seventeen would
    // change what counts as version 1.
    return defaultBypassDomains().mid(0, 17);
}

Expected<MigrationData, QString> migrateBypassDomains(MigrationData data)
{
    // Having nothing to extend is a success, not an error; no networkProps section is created.
    if (!data.configMap || !data.configMap->is_object())
        return data;
    const auto props = data.configMap->find("networkProps");
    if (props == data.configMap->end() || !props->is_object())
        return data;

    QList<QString> old;
    const auto stored = props->find("bypassDomain");
    if (stored != props->end() && stored->is_array()) {
        for (const Json &entry : *stored) {
            if (!entry.is_string())
                return unexpected(QStringLiteral("networkProps.bypassDomain: expected a list of texts"));
            old.append(QString::fromStdString(entry.get<std::string>()));
        }
    } else {
        old = dataVersion1BypassDomains();
    }

    const QList<QString> added{QStringLiteral("169.254.*"), QStringLiteral("*.lan"), QStringLiteral("*.home.arpa")};
    Json merged = Json::array();
    for (const QString &pattern : mergeBypassDomains({old, added}))
        merged.push_back(pattern.toStdString());
    (*props)["bypassDomain"] = std::move(merged);
    return data;
}

} // namespace bw
