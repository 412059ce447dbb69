/*
 * Keeps the app configuration as JSON text in the preferences store and hands a WebDAV password to
 * the credential store. Reads share one tolerant parser that turns bad text into nothing, and
 * refused writes show in the result. The password cleanup works on the stored text itself, not on
 * a live Config, so keys it does not know survive. Changes arrive through a debounced save that
 * reads the provider when it fires.
 */
#include "shell/config_preferences.h"

#include "models/records/app_log.h"
#include "models/state/debouncer.h"
#include "models/state/settings_providers.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"

namespace bw {

namespace {

const QString kConfigKey = QStringLiteral("config");
const QString kVersionKey = QStringLiteral("version");
const QString kLegacyClashConfigKey = QStringLiteral("clash_config");

std::optional<Json> storedObject(const QString &key)
{
    try {
        const auto text = preferences().getString(key);
        if (!text)
            return std::nullopt;
        // With exceptions turned off, broken text gives a discarded value instead of a throw.
        // Valid JSON that is no object, such as [1], is turned away too, so callers can look up
        // keys at once.
        Json j = Json::parse(text->toStdString(), nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return std::nullopt;
        return j;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Json> loadStoredConfigMap()
{
    return storedObject(kConfigKey);
}

IoResult saveConfigToPreferences(const Config &config)
{
    // A refusal is only logged: the rest of the configuration is still written.
    if (config.davProps && !keepDavPassword(*config.davProps)) {
        // Never written in the clear instead: the target stays without a
        // kept password until the store takes it at a later save.
        appLog(QStringLiteral("[config] WebDAV password not kept: the credential store refused it"),
               LogLevel::warning);
    }
    if (!preferences().setString(kConfigKey, configToText(config)))
        return IoResult::failure(QStringLiteral("prefs flush returned false"));
    return IoResult::success();
}

bool dropMovedDavPassword()
{
    std::optional<Json> map = loadStoredConfigMap();
    if (!map)
        return true;
    const auto dav = map->find("davProps");
    if (dav == map->end() || !dav->is_object() || !dav->contains("password"))
        return true;
    const Json &password = (*dav)["password"];
    // The lookup adds a null for a missing uri or user to this local copy, which fails the string
    // test below and returns before anything is written.
    const Json &uri = (*dav)["uri"];
    const Json &user = (*dav)["user"];
    if (!password.is_string() || !uri.is_string() || !user.is_string())
        return false;
    const auto kept = credentialStore().read(davCredentialService(QString::fromStdString(uri.get<std::string>())),
                                             QString::fromStdString(user.get<std::string>()));
    // A missing or different kept password stops here, since the stored text may then hold the
    // only copy.
    if (kept != QString::fromStdString(password.get<std::string>()))
        return false;
    dav->erase("password");
    return preferences().setString(kConfigKey, QString::fromStdString(map->dump()));
}

qint64 readStoredConfigVersion()
{
    return preferences().getInt(kVersionKey).value_or(0);
}

bool writeStoredConfigVersion(qint64 version)
{
    return preferences().setInt(kVersionKey, version);
}

std::optional<Json> readLegacyClashConfig()
{
    return storedObject(kLegacyClashConfigKey);
}

bool clearClashConfig()
{
    return preferences().remove(kLegacyClashConfigKey);
}

void savePreferences(ProviderContainer &container)
{
    debouncer().call(FunctionTag::savePreferences, [&container] {
        const IoResult saved = saveConfigToPreferences(container.read(configProvider));
        if (!saved)
            appLog(QStringLiteral("[config] save failed: ") + saved.error, LogLevel::warning);
    });
}

} // namespace bw
