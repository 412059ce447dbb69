/*
 * Converts the configuration between its record and its JSON text, and settles where the WebDAV
 * password lives while reading. The record is decoded first; only if it names a WebDAV target is
 * the credential store asked or filled. Writing never touches the store.
 */
#include "models/records/config.h"

#include "models/records/app_log.h"
#include "platform/credential_store.h"

namespace bw {

namespace settings_codecs {

bool readThemeSection(const Json &value, Config &record, JsonError &err)
{
    // Only a value that is not an object fails here; the call below reports no error for an
    // object's contents.
    if (!value.is_object()) {
        err.message = QStringLiteral("expected an object");
        return false;
    }
    record.themeProps = themePropsFromJsonOrDefault(&value);
    return true;
}

Json writeTheme(const Config &record)
{
    return toJson(record.themeProps);
}

} // namespace settings_codecs

QString davCredentialService(const QString &uri)
{
    return QStringLiteral("webdav:") + uri;
}

bool keepDavPassword(const DAVProps &dav)
{
    if (dav.password.isEmpty())
        return true;
    CredentialStore &store = credentialStore();
    const QString service = davCredentialService(dav.uri);
    // An entry that already matches is not written again, so repeated loads of the same text cause
    // no further saves.
    if (store.read(service, dav.user) == dav.password)
        return true;
    return store.isAvailable() && store.save(service, dav.user, dav.password);
}

Expected<Config, JsonError> configFromJson(const Json &map)
{
    auto config = fromJson<Config>(map);
    if (!config || !config->davProps)
        return config;
    DAVProps &dav = *config->davProps;
    // The lookup cannot miss: davProps is set only when the map held a readable object under this
    // key.
    const Json &stored = map.at("davProps");
    const auto password = stored.find("password");
    // A failed move only logs a warning; the record keeps the password and loading goes on.
    if (password != stored.end() && !password->is_null()) {
        // Taken as read; the next save leaves it out of the text.
        if (!keepDavPassword(dav))
            appLog(QStringLiteral("[config] WebDAV password could not be moved to the credential store"),
                   LogLevel::warning);
    } else {
        dav.password = credentialStore().read(davCredentialService(dav.uri), dav.user).value_or(QString());
    }
    return config;
}

Expected<Config, JsonError> configFromJsonOrDefaults(const std::optional<Json> &map)
{
    if (!map)
        return Config{};
    return configFromJson(*map);
}

Json configToJson(const Config &config)
{
    return toJson(config);
}

QString configToText(const Config &config)
{
    return QString::fromStdString(configToJson(config).dump());
}

} // namespace bw
