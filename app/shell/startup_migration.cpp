/*
 * Brings stored configuration from an older data version into the current form and hands it to a
 * save callback. runStartupMigration picks a route: three end there, and the others go through
 * runMigrationRoute, which merges the separately stored clash configuration, runs v0Transform on a
 * worker where the route asks for it, migrates the bypass domains and saves. v0Transform swaps old
 * ids for numbers through one shared IdMap, so scripts and rules must be read before the profiles
 * that refer to them. Old data is cleared and the version raised only after a successful save, so
 * an interrupted run starts again from the same input.
 */
#include "shell/startup_migration.h"

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "shell/config_preferences.h"
#include "storage/db/profile_id.h"

#include <QFile>
#include <QHash>

namespace bw {

namespace {

QString routeText(MigrationRoute route)
{
    const auto name = memberName(route);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

bool isText(const Json &object, const char *key)
{
    // The order matters: at() throws on a missing key, so the object and key checks must come
    // first.
    return object.is_object() && object.contains(key) && object.at(key).is_string();
}

void log(const QString &line)
{
    appLog(line, LogLevel::info);
}

// Old text ids to new ids, one map for scripts, rules and profiles alike.
class IdMap
{
public:
    // Keeps a reference, so the id source must outlive the map; in v0Transform it is a parameter
    // and does.
    explicit IdMap(const MigrationIdSource &next) : m_next(next) {}

    // Gives the same number for the same old id and asks the source only the first time. A failed
    // request is not stored, so a later call asks again.
    Expected<qint64, QString> idFor(const QString &old)
    {
        if (const auto it = m_ids.constFind(old); it != m_ids.constEnd())
            return *it;
        const Expected<qint64, QString> id = m_next();
        if (id)
            m_ids.insert(old, *id);
        return id;
    }
    // Looks up without creating, so a reference to an item that was never read stays unresolved
    // instead of getting a number that belongs to nothing.
    std::optional<qint64> known(const QString &old) const
    {
        const auto it = m_ids.constFind(old);
        return it == m_ids.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }

private:
    const MigrationIdSource &m_next;
    QHash<QString, qint64> m_ids;
};

// Numeric and text ids meet in one form: the number 12 and the string "12" both become 12 and
// share one new id.
QString oldIdText(const Json &id)
{
    return id.is_string() ? text(id) : QString::fromStdString(id.dump());
}

// Through a copy: adding the new key can move the members of the object.
void copyKey(Json &object, const char *from, const char *to)
{
    Json value = object[from];
    object[to] = std::move(value);
}

// Adds the new key names beside the old ones, which stay in the map. With isAccessControl true, an
// accessControl object and an empty vpnProps object, the result has vpnProps.accessControlProps
// with enable set to true.
void moveSettingsKeys(Json &map)
{
    if (map.contains("accessControl") && map["accessControl"].is_object()) {
        Json accessControl = map["accessControl"];
        const auto flag = map.find("isAccessControl");
        // Replaces any enable value already inside the object; a missing or non-boolean flag
        // counts as false.
        accessControl["enable"] = flag != map.end() && flag->is_boolean() && flag->get<bool>();
        if (map.contains("vpnProps") && map["vpnProps"].is_object())
            map["vpnProps"]["accessControl"] = std::move(accessControl);
    }
    // Runs after the block above, so a top-level accessControl has already replaced the nested one
    // and is the one copied.
    if (map.contains("vpnProps") && map["vpnProps"].is_object() && map["vpnProps"].contains("accessControl"))
        copyKey(map["vpnProps"], "accessControl", "accessControlProps");
    if (map.contains("dav"))
        copyKey(map, "dav", "davProps");
    Json appSetting = map.contains("appSetting") && map["appSetting"].is_object() ? map["appSetting"] : Json::object();
    if (appSetting.contains("recoveryStrategy"))
        copyKey(appSetting, "recoveryStrategy", "restoreStrategy");
    // Written even when there was no usable appSetting, so the key exists afterwards in every
    // case, at least as an empty object.
    map["appSettingProps"] = std::move(appSetting);
    if (map.contains("proxiesStyle"))
        copyKey(map, "proxiesStyle", "proxiesStyleProps");
}

// Writes the new number into the item itself before parsing, so the parser sees only the new id.
// An error here ends the whole transform, whereas an incomplete script is merely skipped.
Expected<Rule, QString> ruleRow(Json &item, IdMap &ids)
{
    if (!item.is_object() || !item.contains("id"))
        return unexpected(QStringLiteral("legacy rule without id"));
    const auto id = ids.idFor(oldIdText(item["id"]));
    if (!id)
        return unexpected(id.error());
    item["id"] = *id;
    auto rule = ruleRowFromJson(item);
    if (!rule)
        return unexpected(QStringLiteral("legacy rule: ") + rule.error().text());
    return *rule;
}

IoResult writeFile(const QString &path, const QByteArray &data)
{
    return atomicReplace(path, data);
}

} // namespace

QString damagedLocalDataText()
{
    return QStringLiteral("Local data is damaged. A reset is required to fix this issue.");
}

// Works on its own copy of the map and returns at the first error. Files go to the target
// directory under their new numeric ids, and the old profile files are only read.
Expected<MigrationData, QString> v0Transform(Json map, const QString &sourceDir, const QString &targetDir,
                                             const MigrationIdSource &nextId, const QDateTime &now)
{
    if (!map.is_object())
        return unexpected(QStringLiteral("legacy configuration is not an object"));
    MigrationData data;
    IdMap ids(nextId);
    moveSettingsKeys(map);

    Json scripts = map.contains("scripts") && map["scripts"].is_array() ? map["scripts"] : Json::array();
    // The nested list is a fallback, used only when the top-level one is missing, empty or not an
    // array.
    if (scripts.empty() && map.contains("scriptProps") && map["scriptProps"].is_object() &&
        map["scriptProps"].contains("scripts") && map["scriptProps"]["scripts"].is_array())
        scripts = map["scriptProps"]["scripts"];
    for (const Json &item : scripts) {
        // A skipped script never enters the id map, so a profile that names it ends up with a null
        // scriptId.
        if (!isText(item, "id") || !isText(item, "content") || !isText(item, "label"))
            continue;
        const auto id = ids.idFor(text(item["id"]));
        if (!id)
            return unexpected(id.error());
        const QString path = targetDir + QStringLiteral("/scripts/") + QString::number(*id) + QStringLiteral(".js");
        // The file is written before the row is added, so each script row returned has its content
        // on disk.
        if (const IoResult written = writeFile(path, text(item["content"]).toUtf8()); !written)
            return unexpected(QStringLiteral("writing a legacy script failed: ") + written.error);
        data.scripts.append(Script{*id, text(item["label"]), now});
    }

    if (map.contains("rules") && map["rules"].is_array()) {
        for (Json &item : map["rules"]) {
            auto rule = ruleRow(item, ids);
            if (!rule)
                return unexpected(rule.error());
            data.rules.append(*rule);
            // The link carries no profile and no scene, unlike the links made for a profile's own
            // rules below.
            data.links.append(ProfileRuleLink{std::nullopt, rule->id, std::nullopt, std::nullopt});
        }
    }

    if (map.contains("profiles") && map["profiles"].is_array()) {
        for (Json &item : map["profiles"]) {
            if (!isText(item, "id"))
                continue;
            // Kept before the id is overwritten, because the old YAML file is named after it.
            const QString oldId = text(item["id"]);
            const auto id = ids.idFor(oldId);
            if (!id)
                return unexpected(id.error());
            item["id"] = *id;
            if (item.contains("overwrite") && item["overwrite"].is_object()) {
                // A copy: writing new keys into item moves its members.
                Json overwrite = item["overwrite"];
                if (overwrite.contains("standardOverwrite") && overwrite["standardOverwrite"].is_object()) {
                    Json &standard = overwrite["standardOverwrite"];
                    if (standard.contains("addedRules") && standard["addedRules"].is_array()) {
                        // Handled before the disabled ids, so those may also name a rule added by
                        // this same profile.
                        for (Json &added : standard["addedRules"]) {
                            auto rule = ruleRow(added, ids);
                            if (!rule)
                                return unexpected(rule.error());
                            data.rules.append(*rule);
                            data.links.append(ProfileRuleLink{*id, rule->id, RuleScene::added, std::nullopt});
                        }
                    }
                    if (standard.contains("disabledRuleIds") && standard["disabledRuleIds"].is_array()) {
                        for (const Json &disabled : standard["disabledRuleIds"]) {
                            // Unknown ids are dropped. If "r1" became 101 and "r9" was never read,
                            // the list ["r1", "r9"] gives one link, to 101.
                            if (const auto ruleId = ids.known(oldIdText(disabled)))
                                data.links.append(ProfileRuleLink{*id, *ruleId, RuleScene::disabled, std::nullopt});
                        }
                    }
                }
                if (overwrite.contains("scriptOverwrite") && overwrite["scriptOverwrite"].is_object()) {
                    const Json &scriptOverwrite = overwrite["scriptOverwrite"];
                    std::optional<qint64> scriptId;
                    if (scriptOverwrite.contains("scriptId") && !scriptOverwrite["scriptId"].is_null())
                        scriptId = ids.known(oldIdText(scriptOverwrite["scriptId"]));
                    // Null is written out for a script that was absent from the map, so the
                    // profile keeps no link to an old id.
                    item["scriptId"] = scriptId ? Json(*scriptId) : Json(nullptr);
                }
                if (overwrite.contains("type"))
                    item["overwriteType"] = overwrite["type"];
                // Puts the copy back with the numeric ids that ruleRow wrote into its added rules.
                item["overwrite"] = std::move(overwrite);
            }
            QFile old(sourceDir + QStringLiteral("/profiles/") + oldId + QStringLiteral(".yaml"));
            // A profile without a file is still migrated, as a row alone. A file that exists but
            // cannot be opened stops the transform.
            if (old.exists()) {
                if (!old.open(QIODevice::ReadOnly))
                    return unexpected(QStringLiteral("reading a legacy profile failed: ") + old.errorString());
                const QString target =
                    targetDir + QStringLiteral("/profiles/") + QString::number(*id) + QStringLiteral(".yaml");
                if (const IoResult written = writeFile(target, old.readAll()); !written)
                    return unexpected(QStringLiteral("copying a legacy profile failed: ") + written.error);
            }
            // Parsed only after the id, scriptId and overwriteType have been set, since the row is
            // built from the edited item.
            auto profile = profileFromJson(item);
            if (!profile)
                return unexpected(QStringLiteral("legacy profile: ") + profile.error().text());
            data.profiles.append(*profile);
        }
    }

    if (map.contains("currentProfileId")) {
        const Json &current = map["currentProfileId"];
        // Resolved last, when every profile has its number. Null or an id that was not read gives
        // null, so no old id remains as the current profile.
        const auto id = current.is_null() ? std::nullopt : ids.known(oldIdText(current));
        map["currentProfileId"] = id ? Json(*id) : Json(nullptr);
    }
    data.configMap = std::move(map);
    return data;
}

QCoro::Task<Expected<MigrationData, QString>> runV0TransformIsolated(Json map)
{
    // The directory and the time are read before the job starts, so the worker gets fixed values
    // and every script row carries the same time.
    const QString dir = Paths::appSupportDir();
    const QDateTime now = clock().localNow();
    // The id generator belongs to the event loop; it waits for this job and
    // takes no ids meanwhile, and the job's start and delivery order the
    // accesses.
    auto job = [map = std::move(map), dir, now]() mutable {
        const MigrationIdSource next = [] { return nextProfileId(); };
        return v0Transform(std::move(map), dir, dir, next, now);
    };
    co_return co_await runInBackground(std::move(job));
}

MigrationStoreOps defaultMigrationStoreOps()
{
    MigrationStoreOps ops;
    ops.readStoredConfigVersion = [] { return readStoredConfigVersion(); };
    ops.readLegacyClashConfig = [] { return readLegacyClashConfig(); };
    ops.clearClashConfig = [] { return clearClashConfig(); };
    ops.writeStoredConfigVersion = [](qint64 version) { return writeStoredConfigVersion(version); };
    ops.runV0TransformIsolated = [](Json map) { return runV0TransformIsolated(std::move(map)); };
    return ops;
}

// The operations are held by reference across the waits, so the caller must keep them alive until
// the task ends. An error result means no usable configuration; a failed save or clean-up still
// returns one.
QCoro::Task<Expected<Config, QString>> runMigrationRoute(const MigrationStoreOps &ops, qint64 storedVersion,
                                                         MigrationRoute route, std::optional<Json> map,
                                                         MigrationSave save)
{
    const QString v = QString::number(storedVersion);
    const QString routeName = routeText(route);
    const bool transforming = isTransformingRoute(route);
    MigrationData data;
    data.configMap = std::move(map);

    std::optional<Json> clash;
    if (data.configMap) {
        clash = ops.readLegacyClashConfig();
        // A transforming route lets the separately stored clash configuration replace a
        // patchClashConfig in the map. On other routes an existing key wins and the stored one
        // only fills a gap.
        if (clash && data.configMap->is_object() && (transforming || !data.configMap->contains("patchClashConfig")))
            (*data.configMap)["patchClashConfig"] = *clash;
    }

    if (transforming && data.configMap) {
        log(QStringLiteral("[migration] v0Transform start (storedVersion=") + v + QStringLiteral(" route=") +
            routeName + QStringLiteral(")"));
        Expected<MigrationData, QString> transformed = unexpected(QStringLiteral("unknown error"));
        try {
            transformed = co_await ops.runV0TransformIsolated(*data.configMap);
        } catch (const std::exception &e) {
            // An exception becomes an ordinary error here, so it is logged and returned in the
            // same way as a failed transform.
            transformed = unexpected(QString::fromUtf8(e.what()));
        }
        if (!transformed) {
            log(QStringLiteral("[migration] v0Transform failed: ") + transformed.error() + QLatin1Char('\n'));
            co_return unexpected(transformed.error());
        }
        // Replaces everything, including the map that received the clash configuration above; the
        // transform got a copy of that map and returns it edited.
        data = std::move(*transformed);
        log(QStringLiteral("[migration] v0Transform ok (profiles=%1 scripts=%2 rules=%3)")
                .arg(data.profiles.size())
                .arg(data.scripts.size())
                .arg(data.rules.size()));
    }

    auto bypassed = migrateBypassDomains(std::move(data));
    if (!bypassed)
        co_return unexpected(bypassed.error());

    Expected<MigrationSaveResult, QString> result = unexpected(QStringLiteral("unknown error"));
    try {
        result = co_await save(std::move(*bypassed), route);
    } catch (const std::exception &e) {
        result = unexpected(QString::fromUtf8(e.what()));
    }
    if (!result) {
        log(QStringLiteral("[migration] sync (restore/parse) threw (route=") + routeName +
            QStringLiteral(" storedVersion=") + v + QStringLiteral("): ") + result.error() + QLatin1Char('\n'));
        co_return unexpected(result.error());
    }
    // Differs from the error above: the configuration was built but not stored. This session runs
    // on it, and the early return leaves the clash data and the version as they were.
    if (!result->saved) {
        log(QStringLiteral("[migration] saveConfig failed (route=") + routeName + QStringLiteral(" storedVersion=") +
            v + QStringLiteral(" error=") + result->saveError +
            QStringLiteral("); legacy data and stored version kept, fail-open with in-memory config; will retry "
                           "next launch\n"));
        co_return result->config;
    }
    // Only now is the clash data held in the saved configuration, so only now may its old store be
    // cleared. If clearing fails, the version is not raised either.
    if (clash && !ops.clearClashConfig()) {
        log(QStringLiteral("[migration] clearClashConfig failed; stored version kept at ") + v +
            QStringLiteral(", fail-open; will retry next launch"));
        co_return result->config;
    }
    // The last step, because the new version marks the migration as done. Starting from version 0,
    // a stop anywhere before this leaves 0 stored and the next launch repeats the work.
    if (storedVersion != kCurrentDataVersion && !ops.writeStoredConfigVersion(kCurrentDataVersion))
        log(QStringLiteral("[migration] setVersion failed; stored version stays ") + v +
            QStringLiteral(", will retry next launch"));
    co_return result->config;
}

QCoro::Task<Expected<Config, QString>> runStartupMigration(const MigrationStoreOps &ops,
                                                           std::optional<Json> storedMap, MigrationSave save)
{
    const qint64 storedVersion = ops.readStoredConfigVersion();
    // Only the first reading is kept, so a later run in the same process does not replace the
    // version found at the start.
    if (!dataMigrationState().storedVersion)
        dataMigrationState().storedVersion = storedVersion;
    const QString v = QString::number(storedVersion);

    std::optional<Config> parsed;
    // Passed to the route chooser, which decides from its answer; a successful parse is left in
    // parsed for the fast route.
    const auto parseAttempt = [&]() {
        const Expected<Config, JsonError> config = configFromJsonOrDefaults(storedMap);
        if (!config) {
            log(QStringLiteral("[migration] config parse failed (storedVersion=") + v + QStringLiteral("): ") +
                config.error().text());
            return false;
        }
        parsed = *config;
        return true;
    };
    const MigrationRoute route = chooseMigrationRoute(storedMap, parseAttempt, storedVersion);
    switch (route) {
    case MigrationRoute::v2Fast:
        // Relies on the chooser taking this route only after parseAttempt has returned true;
        // otherwise parsed would be empty.
        co_return *parsed;
    case MigrationRoute::v2DamagedThrow:
        co_return unexpected(damagedLocalDataText());
    case MigrationRoute::futureVersion: {
        log(QStringLiteral("[migration] stored version ") + v +
            QStringLiteral(" > 2 (downgrade install); pass-through, version key left untouched"));
        // Parsed here directly, so this route does not depend on whether the chooser ran the
        // attempt. Nothing is saved on this path.
        const Expected<Config, JsonError> config = configFromJsonOrDefaults(storedMap);
        if (!config)
            co_return unexpected(config.error().text());
        co_return *config;
    }
    default:
        break;
    }
    // The map is moved away here, so parseAttempt, which refers to it, must not be called after
    // this point.
    co_return co_await runMigrationRoute(ops, storedVersion, route, std::move(storedMap), std::move(save));
}

} // namespace bw
