#include "api/ip_lookup.h"

namespace bw {

Expected<IpInfo, QString> parseIpLookupReply(IpLookupParser parser, const Json &reply)
{
    const char *addressKey = parser == IpLookupParser::C ? "query" : "ip";
    const char *countryKey = nullptr;
    switch (parser) {
    case IpLookupParser::A:
        countryKey = "country_code";
        break;
    case IpLookupParser::B:
        countryKey = "cc";
        break;
    case IpLookupParser::C:
        countryKey = "countryCode";
        break;
    case IpLookupParser::D:
        countryKey = "country";
        break;
    }
    const auto text = [&reply](const char *key) -> const Json * {
        if (!reply.is_object())
            return nullptr;
        const auto it = reply.find(key);
        return it != reply.end() && it->is_string() ? &*it : nullptr;
    };
    const Json *address = text(addressKey);
    const Json *country = text(countryKey);
    if (!address || !country)
        return unexpected(QStringLiteral("invalid json"));
    return IpInfo{fromStd(address->get<std::string>()), fromStd(country->get<std::string>())};
}

const QList<IpLookupService> &ipLookupServices()
{
    using P = IpLookupParser;
    static const QList<IpLookupService> builtIn = {
        {QStringLiteral("https://ipapi.co/json/"), P::A},
        {QStringLiteral("https://api.myip.com/"), P::B},
        {QStringLiteral("https://ipwho.is/"), P::A},
        {QStringLiteral("https://api.myip.la/cn?json"), P::B},
        // The one plain-HTTP service: its free tier has no TLS.
        {QStringLiteral("http://ip-api.com/json/"), P::C},
        {QStringLiteral("https://api.ip.sb/geoip"), P::A},
        {QStringLiteral("https://api.country.is/"), P::D},
    };
    const QList<IpLookupService> *installed = installedIpLookupServices().current();
    return installed ? *installed : builtIn;
}

} // namespace bw
