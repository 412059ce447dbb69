#pragma once

// The persisted app configuration: one compact JSON text under the preference
// "config". Reading follows the record rules (a missing key or null takes the
// default, a wrong type fails the whole configuration) with two tolerant
// fields: an unreadable theme object becomes the stored-configuration theme,
// and a dashboard list naming an unknown card becomes the default list. The
// core settings bring their own tolerant sections.
//
// The WebDAV password never goes into the text: the credential store keeps it,
// filed under the target's uri and user. A stored text that still carries one
// is read as before and the password is moved to the store.

#include "models/records/app_setting_props.h"
#include "models/records/clash_config.h"
#include "models/records/dav_props.h"
#include "models/records/hot_key_action.h"
#include "models/records/network_props.h"
#include "models/records/proxies_style_props.h"
#include "models/records/theme_props.h"
#include "models/records/vpn_props.h"
#include "models/records/window_props.h"

namespace bw {

struct Config
{
    std::optional<qint64> currentProfileId;
    // Whether the user's DNS section replaces a profile's own one.
    bool overrideDns = false;
    QList<HotKeyAction> hotKeyActions;
    AppSettingProps appSettingProps;
    std::optional<DAVProps> davProps;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = storedConfigThemeDefault();
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    ClashConfig patchClashConfig;
    bool operator==(const Config &) const = default;
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (currentProfileId, overrideDns, hotKeyActions, appSettingProps, davProps, networkProps,
                       vpnProps, themeProps, proxiesStyleProps, windowProps, patchClashConfig))

namespace settings_codecs {
bool readThemeSection(const Json &value, Config &record, JsonError &err);
Json writeTheme(const Config &record);
} // namespace settings_codecs

template <>
struct JsonRecord<Config> : JsonRecordDefaults
{
    static constexpr std::array fieldCodecs{
        FieldCodec<Config>{"themeProps", &settings_codecs::readThemeSection, &settings_codecs::writeTheme}};
};

// Reads a stored configuration map. Also settles the WebDAV password: one in
// the map is moved to the credential store, otherwise the store's entry (or
// the empty text) is taken.
Expected<Config, JsonError> configFromJson(const Json &map);
// No map gives the default configuration; a map is read by configFromJson.
Expected<Config, JsonError> configFromJsonOrDefaults(const std::optional<Json> &map);

// Every key in field order, absent values as null, the WebDAV password left out.
Json configToJson(const Config &config);
// The stored form: the compact encoding of configToJson.
QString configToText(const Config &config);

// The credential store entry of a WebDAV target.
QString davCredentialService(const QString &uri);
// Puts the target's password into the credential store unless it already
// holds it there. False when the store cannot keep it.
[[nodiscard]] bool keepDavPassword(const DAVProps &dav);

} // namespace bw
