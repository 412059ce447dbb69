#include "models/records/clash_config.h"

namespace bw {

Tun defaultTunSection(const Json &section)
{
    Json copy = section;
    const auto device = copy.find("device");
    if (device == copy.end() || device->is_null() || (device->is_string() && device->get_ref<const std::string &>().empty()))
        copy["device"] = kProductTunDevice;
    if (auto tun = tunFromJson(copy))
        return *tun;
    Tun fallback;
    fallback.device = QString::fromLatin1(kProductTunDevice);
    return fallback;
}

Dns defaultDnsSection(const Json &section)
{
    auto dns = dnsFromJson(section);
    return dns ? *dns : Dns{};
}

GeoXUrl defaultGeoXUrls(const Json &section)
{
    auto urls = geoXUrlFromJson(section);
    return urls ? *urls : GeoXUrl{};
}

namespace clash_codecs {

namespace {
bool requireObject(const Json &value, JsonError &err)
{
    if (value.is_object())
        return true;
    err.message = QStringLiteral("expected an object");
    return false;
}
} // namespace

bool readFindProcessMode(const Json &value, ClashConfig &record, JsonError &)
{
    // Anything but "off" keeps process lookup on, as the core itself does.
    record.findProcessMode = value.is_string() && value.get_ref<const std::string &>() == "off"
        ? FindProcessMode::off
        : FindProcessMode::always;
    return true;
}

bool readTunSection(const Json &value, ClashConfig &record, JsonError &err)
{
    if (!requireObject(value, err))
        return false;
    record.tun = defaultTunSection(value);
    return true;
}

bool readDnsSection(const Json &value, ClashConfig &record, JsonError &err)
{
    if (!requireObject(value, err))
        return false;
    record.dns = defaultDnsSection(value);
    return true;
}

bool readGeoXSection(const Json &value, ClashConfig &record, JsonError &err)
{
    if (!requireObject(value, err))
        return false;
    record.geoXUrl = defaultGeoXUrls(value);
    return true;
}

Json writeFindProcessMode(const ClashConfig &record) { return toJson(record.findProcessMode); }
Json writeTun(const ClashConfig &record) { return toJson(record.tun); }
Json writeDns(const ClashConfig &record) { return toJson(record.dns); }
Json writeGeoX(const ClashConfig &record) { return toJson(record.geoXUrl); }

bool readGroupType(const Json &value, ProxyGroup &record, JsonError &err)
{
    const auto type = value.is_string() ? groupTypeFromConfigName(value.get_ref<const std::string &>())
                                        : std::nullopt;
    if (!type) {
        err.message = QLatin1Char('`') + QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump())
            + QStringLiteral("` is not one of the supported values: select, url-test, fallback, load-balance, relay");
        return false;
    }
    record.type = *type;
    return true;
}

Json writeGroupType(const ProxyGroup &record) { return std::string(groupTypeConfigName(record.type)); }

} // namespace clash_codecs

Tun tunForCore(const Tun &tun, RouteMode)
{
    Tun out = tun;
    out.autoRoute = true;
    out.routeAddress.clear();
    return out;
}

UpdateParams deriveUpdateParams(const ClashConfig &patch, RouteMode routeMode, AuthState authState)
{
    UpdateParams p;
    p.tun = tunForCore(patch.tun, routeMode);
    p.mixedPort = patch.mixedPort;
    p.allowLan = patch.allowLan;
    p.findProcessMode = patch.findProcessMode;
    p.mode = patch.mode;
    p.logLevel = patch.logLevel;
    p.ipv6 = patch.ipv6;
    p.tcpConcurrent = patch.tcpConcurrent;
    p.externalController =
        authState == AuthState::authenticated ? ExternalControllerStatus::close : patch.externalController;
    p.unifiedDelay = patch.unifiedDelay;
    return p;
}

std::function<ClashConfig(const ClashConfig &)> setTunEnabledInPatch(bool enable)
{
    return [enable](const ClashConfig &patch) {
        ClashConfig next = patch;
        next.tun.enable = enable;
        return next;
    };
}

} // namespace bw
