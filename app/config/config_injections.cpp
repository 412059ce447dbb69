#include "config/config_injections.h"

#include "platform/crypto.h"

namespace bw {

Json buildSnifferConfig(bool overrideDestination)
{
    const auto protocol = [&](std::initializer_list<int> ports) {
        Json p = Json::object();
        p["ports"] = Json::array();
        for (int port : ports)
            p["ports"].push_back(port);
        p["override-destination"] = overrideDestination;
        return p;
    };
    Json sniff = Json::object();
    sniff["TLS"] = protocol({443, 8443});
    sniff["HTTP"] = protocol({80, 8080, 8880});

    Json s = Json::object();
    s["enable"] = true;
    s["override-destination"] = overrideDestination;
    s["force-dns-mapping"] = true;
    s["parse-pure-ip"] = true;
    s["sniff"] = std::move(sniff);
    // Connections to these keep the address they were opened with: a
    // rewritten destination breaks push notifications, the vendor's pinned
    // services, a smart-home cloud and a download service.
    s["skip-domain"] = Json::array({"+.push.apple.com", "+.apple.com", "Mijia Cloud", "dl.google.com"});
    return s;
}

bool hasSnifferSection(const Json &config)
{
    if (!config.is_object())
        return false;
    const auto it = config.find("sniffer");
    return it != config.end() && it->is_object() && !it->empty();
}

QString md5Hex(const QString &text)
{
    return crypto::toHex(crypto::md5(text.toUtf8()));
}

} // namespace bw
