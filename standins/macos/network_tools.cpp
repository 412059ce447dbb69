// networksetup, scutil, route, ifconfig and netstat over the network part of
// the state. The texts follow what the macOS tools print.

#include "fake_machine.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace bw::macos_fake {

namespace {

// Printed by listServices ahead of both listings, unless network.header in the state is false.
const char *kHeader = "An asterisk (*) denotes that a network service is disabled.";

// Returns a pointer into the state itself, so writes through it change the state. With duplicate
// names the first one wins; a missing or non-array services entry gives nullptr, as an unknown
// name does.
Json *findService(Json &state, const std::string &name)
{
    Json &services = state["network"]["services"];
    if (!services.is_array())
        return nullptr;
    for (Json &s : services)
        if (s.value("name", std::string()) == name)
            return &s;
    return nullptr;
}

// Accepts the words in any letter case, so "On" and "OFF" both pass. For another word it returns
// false and leaves *value as it was.
bool parseOnOff(const std::string &word, bool *value)
{
    std::string lower = word;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "on")
        *value = true;
    else if (lower == "off")
        *value = false;
    else
        return false;
    return true;
}

// Takes plain decimal digits, so a sign or a space is refused. "00080" gives 80 and "0" is
// accepted. *port is also written when the range test fails: "70000" returns false with 70000
// stored.
bool parsePort(const std::string &text, int *port)
{
    // The limit of five characters keeps std::stoi from overflowing; the largest text that gets
    // through is "99999", which the range test below then refuses.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    *port = std::stoi(text);
    return *port <= 65535;
}

std::string proxyText(const Json &slot)
{
    // A service without this proxy slot arrives here as null. Reading it as an empty object makes
    // the defaults below apply: not enabled, no server, port 0.
    const Json proxy = slot.is_object() ? slot : Json::object();
    const std::string server = proxy.value("server", std::string());
    const int port = proxy.value("port", 0);
    return std::string("Enabled: ") + (proxy.value("enabled", false) ? "Yes" : "No") + "\nServer: " + server +
           "\nPort: " + std::to_string(port) + "\nAuthenticated Proxy Enabled: " + (proxy.value("auth", false) ? "1" : "0") +
           "\n";
}

// One row of the command table. extra drives the argument check in runNetworksetup, while
// adminClass and slot choose the path through serviceCommand. A new write command needs an
// adminClass, since a null one sends it down the read path.
struct Command
{
    // Repeats the map key, because serviceCommand receives the row without its key and still has
    // to tell apart commands that have no slot.
    const char *flag;
    // The number of arguments after the service name; -1: one or more.
    int extra;
    // The adminRequired class, or nullptr for reads.
    const char *adminClass;
    // The proxy slot ("web", "secure", "socks"), when it has one.
    const char *slot;
};

// clang-format off
const std::map<std::string, Command> kCommands = {
    {"-getwebproxy",                {"-getwebproxy", 0, nullptr, "web"}},
    {"-getsecurewebproxy",          {"-getsecurewebproxy", 0, nullptr, "secure"}},
    {"-getsocksfirewallproxy",      {"-getsocksfirewallproxy", 0, nullptr, "socks"}},
    {"-getautoproxyurl",            {"-getautoproxyurl", 0, nullptr, nullptr}},
    {"-getproxyautodiscovery",      {"-getproxyautodiscovery", 0, nullptr, nullptr}},
    {"-getdnsservers",              {"-getdnsservers", 0, nullptr, nullptr}},
    {"-getproxybypassdomains",      {"-getproxybypassdomains", 0, nullptr, nullptr}},
    {"-setwebproxy",                {"-setwebproxy", 2, "proxyServer", "web"}},
    {"-setsecurewebproxy",          {"-setsecurewebproxy", 2, "proxyServer", "secure"}},
    {"-setsocksfirewallproxy",      {"-setsocksfirewallproxy", 2, "proxyServer", "socks"}},
    {"-setwebproxystate",           {"-setwebproxystate", 1, "proxyState", "web"}},
    {"-setsecurewebproxystate",     {"-setsecurewebproxystate", 1, "proxyState", "secure"}},
    {"-setsocksfirewallproxystate", {"-setsocksfirewallproxystate", 1, "proxyState", "socks"}},
    {"-setautoproxystate",          {"-setautoproxystate", 1, "autoProxyState", nullptr}},
    {"-setautoproxyurl",            {"-setautoproxyurl", 1, "autoProxyState", nullptr}},
    {"-setproxyautodiscovery",      {"-setproxyautodiscovery", 1, "autoProxyState", nullptr}},
    {"-setproxybypassdomains",      {"-setproxybypassdomains", -1, "bypass", nullptr}},
    {"-setdnsservers",              {"-setdnsservers", -1, "dns", nullptr}},
};
// clang-format on

void listServices(Invocation &inv, const Json &state, bool order)
{
    const Json network = valueAt(state, "/network", Json::object());
    if (network.value("header", true))
        inv.out += std::string(kHeader) + "\n";
    // Counts enabled services alone. An enabled, a disabled and another enabled service are listed
    // as (1), (*) and (2), because ++n is evaluated only in the enabled case.
    int n = 0;
    for (const Json &s : network.value("services", Json::array())) {
        const std::string name = s.value("name", std::string());
        const bool enabled = s.value("enabled", true);
        // The plain listing puts the asterisk directly before the name, with no number and no
        // hardware port line.
        if (!order) {
            inv.out += (enabled ? "" : "*") + name + "\n";
            continue;
        }
        inv.out += (enabled ? "(" + std::to_string(++n) + ") " : std::string("(*) ")) + name + "\n";
        // A service without a hardwarePort entry shows its own name as the port.
        inv.out += "(Hardware Port: " + s.value("hardwarePort", name) + ", Device: " + s.value("device", std::string()) +
                   ")\n\n";
    }
}

// Runs one command on a named service: a read fills the output, a write
// changes the state unless the admin policy answers 14 first.
void serviceCommand(Invocation &inv, Json &state, const Command &cmd, const std::vector<std::string> &rest)
{
    const std::string &name = inv.args[1];
    Json *svc = findService(state, name);
    // The name is checked before privileges and arguments, so an unknown service gives 4 even
    // where a known one would give 14. This message goes to the normal output, unlike the other
    // failures here.
    if (!svc) {
        inv.out = name + " is not a recognized network service.\n";
        inv.exitCode = 4;
        return;
    }
    const std::string flag = cmd.flag;
    // adminRequired is looked up by class, and a class the state does not mention needs no
    // privileges. The test comes before the arguments are parsed, so a bad port from a caller
    // without the rights gives 14, not 4.
    if (cmd.adminClass && !elevated() && valueAt(state, std::string("/network/adminRequired/") + cmd.adminClass, false)) {
        inv.err = "** Error: Command requires admin privileges.\n";
        inv.exitCode = 14;
        return;
    }
    // Reads return from this block, so they do not reach beforeProxyChange and cannot start a
    // stale or frozen scutil text.
    if (!cmd.adminClass) {
        if (cmd.slot) {
            inv.out = proxyText((*svc)[cmd.slot]);
        } else if (flag == "-getautoproxyurl") {
            const std::string url = valueAt(*svc, "/autoProxy/url", "").get<std::string>();
            inv.out = "URL: " + (url.empty() ? std::string("(null)") : url) + "\nEnabled: " +
                      (valueAt(*svc, "/autoProxy/enabled", false).get<bool>() ? "Yes" : "No") + "\n";
        } else if (flag == "-getproxyautodiscovery") {
            inv.out = std::string("Auto Proxy Discovery: ") + (svc->value("autoDiscovery", false) ? "On" : "Off") + "\n";
        } else if (flag == "-getdnsservers") {
            const Json dns = svc->value("dns", Json::array());
            if (dns.empty())
                inv.out = "There aren't any DNS Servers set on " + name + ".\n";
            for (const Json &a : dns)
                inv.out += a.get<std::string>() + "\n";
        } else if (flag == "-getproxybypassdomains") {
            const Json bypass = svc->value("bypass", Json::array());
            if (bypass.empty())
                inv.out = "There aren't any bypass domains set on " + name + ".\n";
            for (const Json &e : bypass)
                inv.out += e.get<std::string>() + "\n";
        }
        return;
    }

    bool on = false;
    // Two arguments mean server and port. runNetworksetup has already checked the count, so
    // rest[0] and rest[1] exist.
    if (cmd.extra == 2) {
        int port = 0;
        // The port is validated before anything is recorded or written, so a refused command
        // leaves both the proxy and the scutil snapshots alone.
        if (!parsePort(rest[1], &port)) {
            inv.err = "** Error: " + rest[1] + " is not a valid port number.\n";
            inv.exitCode = 4;
            return;
        }
        // Has to come before the writes below: it may store the scutil text of the settings as
        // they are now, and after the writes that text would already show the new ones.
        beforeProxyChange(state);
        // beforeProxyChange may add keys to the state, so the pointer is looked up again instead
        // of being kept across the call. The service is still there, since that function changes
        // nothing outside the scutil part.
        svc = findService(state, name);
        Json &proxy = (*svc)[cmd.slot];
        proxy["server"] = rest[0];
        proxy["port"] = port;
        // By default, giving a server also switches the proxy on. With setEnablesState false the
        // enabled flag keeps its earlier value, and a separate state command has to turn it on.
        if (state["network"].value("setEnablesState", true))
            proxy["enabled"] = true;
        return;
    }
    // -setautoproxyurl is the one command with a single argument that is not on or off, so it
    // skips the parse. Lists have extra -1 and skip it too, leaving on unused for both.
    if (cmd.extra == 1 && flag != "-setautoproxyurl" && !parseOnOff(rest[0], &on)) {
        inv.err = "** Error: " + rest[0] + " must be on or off.\n";
        inv.exitCode = 4;
        return;
    }
    beforeProxyChange(state);
    svc = findService(state, name);
    // A state command changes the enabled flag alone and keeps the server and port.
    // -setautoproxyurl below replaces the whole autoProxy object and enables it.
    if (cmd.slot) {
        (*svc)[cmd.slot]["enabled"] = on;
    } else if (flag == "-setautoproxystate") {
        (*svc)["autoProxy"]["enabled"] = on;
    } else if (flag == "-setautoproxyurl") {
        (*svc)["autoProxy"] = {{"url", rest[0]}, {"enabled", true}};
    } else if (flag == "-setproxyautodiscovery") {
        (*svc)["autoDiscovery"] = on;
    } else {
        // A single "" or "Empty" clears the list, as the real tool's "Empty" does.
        const bool clear = rest.size() == 1 && (rest[0].empty() || rest[0] == "Empty");
        Json list = Json::array();
        if (!clear)
            for (const std::string &e : rest)
                list.push_back(e);
        (*svc)[flag == "-setdnsservers" ? "dns" : "bypass"] = list;
    }
}

} // namespace

void runNetworksetup(Invocation &inv)
{
    const auto &a = inv.args;
    if (a.size() == 1 && (a[0] == "-listallnetworkservices" || a[0] == "-listnetworkserviceorder")) {
        listServices(inv, readState(), a[0] == "-listnetworkserviceorder");
        return;
    }
    // Every table command needs a flag and a service name. This check also makes a[0] and
    // a.begin() + 2 valid below.
    if (a.size() < 2) {
        inv.unsupported();
        return;
    }
    const auto it = kCommands.find(a[0]);
    if (it == kCommands.end()) {
        inv.unsupported();
        return;
    }
    const Command &cmd = it->second;
    const std::vector<std::string> rest(a.begin() + 2, a.end());
    // A negative extra asks for at least one argument, so -setdnsservers with just a service name
    // is unsupported; clearing the list takes an explicit argument.
    const bool countOk = cmd.extra < 0 ? !rest.empty() : int(rest.size()) == cmd.extra;
    // The real tool also takes "authenticated user password" after the port.
    const bool authForm = cmd.extra == 2 && rest.size() == 5;
    if (!countOk && !authForm) {
        inv.unsupported();
        return;
    }
    // In the five-argument form only the server and port are handed on, so serviceCommand sees the
    // same two arguments in both forms.
    editState([&](Json &state) { serviceCommand(inv, state, cmd, authForm ? std::vector(rest.begin(), rest.begin() + 2) : rest); });
}

// ---- scutil ----

namespace {

// Picks the service whose proxies scutil reports, in three steps: the one named by
// network.primary, even if disabled; then an enabled one on the default route's interface; then
// the first enabled one. A step without a match falls through to the next.
std::optional<Json> scutilService(const Json &state)
{
    const Json list = valueAt(state, "/network/services", Json::array());
    const Json primary = valueAt(state, "/network/primary");
    if (primary.is_string())
        for (const Json &s : list)
            if (s.value("name", std::string()) == primary.get<std::string>())
                return s;
    const Json iface = valueAt(state, "/network/defaultRoute/interface");
    if (iface.is_string())
        for (const Json &s : list)
            if (s.value("enabled", true) && s.value("device", std::string()) == iface.get<std::string>())
                return s;
    for (const Json &s : list)
        if (s.value("enabled", true))
            return s;
    return std::nullopt;
}

// Strings are returned bare, because dump() would put quotes around them. true becomes 1, and a
// number such as 8080 prints as it is.
std::string valueText(const Json &v)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "1" : "0";
    return v.dump();
}

} // namespace

// Builds the text from the current settings without changing the state. runScutil prints it live,
// and beforeProxyChange stores it as a snapshot.
std::string scutilProxyText(const Json &state)
{
    const std::optional<Json> svc = scutilService(state);
    // A minimal dictionary leaves out the proxy keys but still has the exceptions list and
    // FTPPassive; overrides and extra lines apply to it as well.
    const bool minimal = valueAt(state, "/scutil/minimal", false).get<bool>();
    std::string text = "<dictionary> {\n";
    const Json bypass = svc ? svc->value("bypass", Json::array()) : Json::array();
    if (!bypass.empty()) {
        text += "  ExceptionsList : <array> {\n";
        for (size_t i = 0; i < bypass.size(); ++i)
            text += "    " + std::to_string(i) + " : " + valueText(bypass[i]) + "\n";
        text += "  }\n";
    }
    std::vector<std::pair<std::string, std::string>> keys = {{"FTPPassive", "1"}};
    if (svc && !minimal) {
        auto proxy = [&](const char *slot, const std::string &prefix) {
            const Json p = svc->value(slot, Json::object());
            keys.emplace_back(prefix + "Enable", p.value("enabled", false) ? "1" : "0");
            if (!p.value("server", std::string()).empty()) {
                keys.emplace_back(prefix + "Port", std::to_string(p.value("port", 0)));
                keys.emplace_back(prefix + "Proxy", p.value("server", std::string()));
            }
        };
        proxy("web", "HTTP");
        proxy("secure", "HTTPS");
        proxy("socks", "SOCKS");
        keys.emplace_back("ProxyAutoConfigEnable", valueAt(*svc, "/autoProxy/enabled", false).get<bool>() ? "1" : "0");
        const std::string url = valueAt(*svc, "/autoProxy/url", "").get<std::string>();
        if (!url.empty())
            keys.emplace_back("ProxyAutoConfigURLString", url);
        keys.emplace_back("ProxyAutoDiscoveryEnable", svc->value("autoDiscovery", false) ? "1" : "0");
    }
    // An override replaces keys (null removes one), as a managed profile would.
    const Json override = valueAt(state, "/scutil/override");
    if (override.is_object()) {
        for (auto it = override.begin(); it != override.end(); ++it) {
            // The old entry is removed first so that a replaced key appears once. An override of
            // {"HTTPEnable": 0, "SOCKSEnable": null} prints HTTPEnable as 0 and drops the
            // SOCKSEnable line.
            keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const auto &kv) { return kv.first == it.key(); }),
                       keys.end());
            if (!it.value().is_null())
                keys.emplace_back(it.key(), valueText(it.value()));
        }
    }
    // Sorting waits until the overrides are in, so added keys land in their place. The order is by
    // bytes, which puts HTTPProxy before HTTPSEnable.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &[key, value] : keys)
        text += "  " + key + " : " + value + "\n";
    // Extra raw lines after the dictionary body, for duplicate-key cases.
    const Json extra = valueAt(state, "/scutil/appendLines");
    if (extra.is_array())
        for (const Json &line : extra)
            text += "  " + valueText(line) + "\n";
    return text + "}\n";
}

// Keeps the old scutil text for later reads, to play a system whose reported proxies lag behind a
// change. serviceCommand calls it before each write, DNS servers and bypass domains included.
void beforeProxyChange(Json &state)
{
    Json &scutil = state["scutil"];
    if (!scutil.is_object())
        scutil = Json::object();
    // The text is stored once per freeze, so further changes while frozen do not replace it.
    if (scutil.value("frozen", false) && !scutil.contains("frozenText"))
        scutil["frozenText"] = scutilProxyText(state);
    const int stale = scutil.value("staleReads", 0);
    // A new stale period starts only when none is running. With staleReads 2, a change sets
    // staleLeft to 2, the next two reads show the old text and the third shows the live one.
    // Another change in between neither renews the text nor extends the count.
    if (stale > 0 && scutil.value("staleLeft", 0) == 0) {
        scutil["staleText"] = scutilProxyText(state);
        scutil["staleLeft"] = stale;
    }
}

void runScutil(Invocation &inv)
{
    if (inv.args != std::vector<std::string>{"--proxy"}) {
        inv.unsupported();
        return;
    }
    // Although this is a read, it goes through editState, because it counts down staleLeft and may
    // store or drop frozenText.
    editState([&](Json &state) {
        Json &scutil = state["scutil"];
        if (!scutil.is_object())
            scutil = Json::object();
        // Frozen wins over stale and returns early, so the stale count does not run down
        // meanwhile. If no change has stored a text yet, the first read fixes the current one.
        if (scutil.value("frozen", false)) {
            if (!scutil.contains("frozenText"))
                scutil["frozenText"] = scutilProxyText(state);
            inv.out = scutil["frozenText"].get<std::string>();
            return;
        }
        // Once thawed, the stored text is dropped; otherwise a later freeze would find it and show
        // settings from the earlier one.
        scutil.erase("frozenText");
        if (scutil.value("staleLeft", 0) > 0 && scutil.contains("staleText")) {
            inv.out = scutil["staleText"].get<std::string>();
            scutil["staleLeft"] = scutil["staleLeft"].get<int>() - 1;
            return;
        }
        inv.out = scutilProxyText(state);
    });
}

// ---- route, ifconfig, netstat ----

void runRoute(Invocation &inv)
{
    if (inv.args != std::vector<std::string>{"-n", "get", "default"}) {
        inv.unsupported();
        return;
    }
    const Json route = valueAt(readState(), "/network/defaultRoute");
    // A state without a defaultRoute object stands for a machine with no default route, which the
    // caller sees as exit code 1 and a message on the error output.
    if (!route.is_object()) {
        inv.err = "route: writing to routing socket: not in table\n";
        inv.exitCode = 1;
        return;
    }
    inv.out = "   route to: default\n"
              "destination: default\n"
              "       mask: default\n"
              "    gateway: " +
              route.value("gateway", std::string("192.168.1.1")) + "\n  interface: " + route.value("interface", std::string()) +
              "\n      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n"
              " recvpipe  sendpipe  ssthresh  rtt,msec    rttvar  hopcount      mtu     expire\n"
              "       0         0         0         0         0         0      1500         0\n";
}

void runIfconfig(Invocation &inv)
{
    if (!inv.args.empty()) {
        inv.unsupported();
        return;
    }
    const Json state = readState();
    const Json raw = valueAt(state, "/ifconfig/raw");
    // A raw text replaces the generated listing entirely, so the interfaces entry is ignored when
    // both are set.
    if (raw.is_string()) {
        inv.out = raw.get<std::string>();
        return;
    }
    for (const Json &entry : valueAt(state, "/ifconfig/interfaces", Json::array())) {
        // An interface may be given as a bare name or as an object with a name. The name's prefix
        // alone picks the block printed: lo, utun, or the Ethernet form for the rest.
        const std::string name = entry.is_string() ? entry.get<std::string>() : entry.value("name", std::string("?"));
        if (startsWith(name, "lo")) {
            inv.out += name + ": flags=8049<UP,LOOPBACK,RUNNING,MULTICAST> mtu 16384\n"
                              "\toptions=1203<RXCSUM,TXCSUM,TXSTATUS,SW_TIMESTAMP>\n"
                              "\tinet 127.0.0.1 netmask 0xff000000\n";
        } else if (startsWith(name, "utun")) {
            inv.out += name + ": flags=8051<UP,POINTOPOINT,RUNNING,MULTICAST> mtu 1380\n"
                              "\tinet6 fe80::1%" + name + " prefixlen 64 scopeid 0x10\n";
        } else {
            inv.out += name + ": flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
                              "\tether 3c:22:fb:00:00:01\n"
                              "\tstatus: active\n";
        }
    }
}

void runNetstat(Invocation &inv)
{
    if (inv.args != std::vector<std::string>{"-ano", "-p", "TCP"}) {
        inv.unsupported();
        return;
    }
    const Json state = readState();
    if (valueAt(state, "/netstat/mode", "macos").get<std::string>() != "windows") {
        // macOS netstat has no -o; the client's probe must see it fail.
        inv.err = "netstat: illegal option -- o\n"
                  "usage: netstat [-AaLlnW] [-f address_family | -p protocol]\n";
        inv.exitCode = 1;
        return;
    }
    const std::string eol = valueAt(state, "/netstat/crlf", false).get<bool>() ? "\r\n" : "\n";
    // Fills a field with spaces up to its column width; a text that already reaches the width gets
    // one space, so neighbouring fields stay apart. "TCP" at width 7 gets four spaces, which lines
    // up with the header.
    auto pad = [](std::string s, size_t width) { return s.size() < width ? s + std::string(width - s.size(), ' ') : s + " "; };
    inv.out = eol + "Active Connections" + eol + eol +
              "  Proto  Local Address          Foreign Address        State           PID" + eol;
    // Missing fields get defaults, so a listener with just local and pid prints as a TCP row in
    // state LISTENING. The pid may be a number or a string.
    for (const Json &l : valueAt(state, "/netstat/listeners", Json::array()))
        inv.out += "  " + pad(l.value("proto", std::string("TCP")), 7) + pad(l.value("local", std::string()), 23) +
                   pad(l.value("foreign", std::string("0.0.0.0:0")), 23) + pad(l.value("state", std::string("LISTENING")), 16) +
                   valueText(l.value("pid", Json(0))) + eol;
}

} // namespace bw::macos_fake
