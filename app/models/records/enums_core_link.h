#pragma once

// The core configuration and the core link.

#include "models/values/enum_support.h"

namespace bw {

// Fixed order. Read by member name as the type of a group the running core reports; written and read as
// "select", "url-test", "fallback", "load-balance", "relay" in a configured proxy group's JSON form; the kind
// of a configured or reported proxy group.
enum class GroupType { Selector, URLTest, Fallback, LoadBalance, Relay };
BOOST_DESCRIBE_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)

// A configured proxy group writes its type in the core configuration's form;
// the running core reports the member name instead.
inline constexpr std::array<std::string_view, 5> kGroupTypeConfigNames{
    "select", "url-test", "fallback", "load-balance", "relay"};

constexpr std::string_view groupTypeConfigName(GroupType t)
{
    return kGroupTypeConfigNames[enumIndex(t)];
}

constexpr std::optional<GroupType> groupTypeFromConfigName(std::string_view text)
{
    for (GroupType t : enumMembers<GroupType>())
        if (groupTypeConfigName(t) == text)
            return t;
    return std::nullopt;
}

// Fixed order. Written by member name ("rule", "global", "direct") as the core's mode; the outbound mode.
enum class Mode { rule, global, direct };
BOOST_DESCRIBE_ENUM(Mode, rule, global, direct)

// Fixed order. Written by member name in the core configuration's log level and in a log record; the runtime
// log file labels the members "DEBUG", "INFO", "WARN", "ERROR", "SILENT". Level of core and app log lines.
enum class LogLevel { debug, info, warning, error, silent };
BOOST_DESCRIBE_ENUM(LogLevel, debug, info, warning, error, silent)

// Labels of the runtime log file.
constexpr std::string_view logLevelLabel(LogLevel l)
{
    constexpr std::array<std::string_view, 5> labels{"DEBUG", "INFO", "WARN", "ERROR", "SILENT"};
    return labels[enumIndex(l)];
}

// Fixed order. Written by member name as the TUN stack.
enum class TunStack { gvisor, system, mixed };
BOOST_DESCRIBE_ENUM(TunStack, gvisor, system, mixed)

// Fixed order. Written as "normal", "fake-ip", "redir-host", "hosts" (enhanced DNS mode).
enum class DnsMode { normal, fakeIp, redirHost, hosts };
BOOST_DESCRIBE_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)

template <>
struct WireNames<DnsMode>
{
    static constexpr std::array<std::string_view, 4> names{"normal", "fake-ip", "redir-host", "hosts"};
};

// Fixed order. Written by member name as the core's find-process mode.
enum class FindProcessMode { always, off };
BOOST_DESCRIBE_ENUM(FindProcessMode, always, off)

// Fixed order. Written by member name as the core's geodata loader.
enum class GeodataLoader { standard, memconservative };
BOOST_DESCRIBE_ENUM(GeodataLoader, standard, memconservative)

// Fixed order. Each member carries the external-controller value that is written for it: close the empty text
// "", open "127.0.0.1:9090".
enum class ExternalControllerStatus { close, open };
BOOST_DESCRIBE_ENUM(ExternalControllerStatus, close, open)

// Stored and written as the address itself.
template <>
struct WireNames<ExternalControllerStatus>
{
    static constexpr std::array<std::string_view, 2> names{"", "127.0.0.1:9090"};
};

// The external-controller address written into the core configuration.
constexpr std::string_view externalControllerAddress(ExternalControllerStatus s)
{
    constexpr std::array<std::string_view, 2> addresses{"", "127.0.0.1:9090"};
    return addresses[enumIndex(s)];
}

// Fixed order. Sent by member name as the method of a core IPC request; the 41 core actions.
enum class ActionMethod {
    message, initClash, getIsInit, forceGc, shutdown, validateConfig, updateConfig, getConfig, getProxies, changeProxy,
    getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay, getConnections, closeConnections, resetConnections,
    closeConnection, getExternalProviders, getExternalProvider, updateGeoData, updateExternalProvider,
    sideLoadExternalProvider, startLog, stopLog, startListener, stopListener, getCountryCode, getMemory, crash,
    setupConfig, deleteFile, macosSetSystemProxy, macosClearSystemProxy, setState, startTun, stopTun, getRunTime,
    updateDns, getAndroidVpnOptions, getCurrentProfileName
};
BOOST_DESCRIBE_ENUM(ActionMethod,
    message, initClash, getIsInit, forceGc, shutdown, validateConfig, updateConfig, getConfig, getProxies, changeProxy,
    getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay, getConnections, closeConnections, resetConnections,
    closeConnection, getExternalProviders, getExternalProvider, updateGeoData, updateExternalProvider,
    sideLoadExternalProvider, startLog, stopLog, startListener, stopListener, getCountryCode, getMemory, crash,
    setupConfig, deleteFile, macosSetSystemProxy, macosClearSystemProxy, setState, startTun, stopTun, getRunTime,
    updateDns, getAndroidVpnOptions, getCurrentProfileName)

// Fixed order. Sent and read as the numeric code of a core reply: success 0, error -1.
enum class ResultType { success, error };
BOOST_DESCRIBE_ENUM(ResultType, success, error)

// The numeric code of a core reply.
constexpr int resultTypeCode(ResultType t)
{
    return t == ResultType::success ? 0 : -1;
}

constexpr std::optional<ResultType> resultTypeFromCode(qint64 code)
{
    if (code == 0)
        return ResultType::success;
    if (code == -1)
        return ResultType::error;
    return std::nullopt;
}

// Fixed order. Read by member name as the type of an event that the core pushes.
enum class CoreEventType { log, delay, request, loaded, crash };
BOOST_DESCRIBE_ENUM(CoreEventType, log, delay, request, loaded, crash)

// State of the link to the core; the application state starts at connecting.
enum class CoreStatus { connected, connecting, disconnected };
BOOST_DESCRIBE_ENUM(CoreStatus, connected, connecting, disconnected)

// Fixed order. Each member carries its rule keyword, the member name with every "_" replaced by "-"
// (DOMAIN_SUFFIX carries "DOMAIN-SUFFIX", MATCH carries "MATCH"); a rule line's first field is looked up
// among the members in this order and falls back to DOMAIN.
enum class RuleAction {
    DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, GEOSITE, IP_CIDR, IP_CIDR6, IP_SUFFIX, IP_ASN, GEOIP,
    SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX, DST_PORT, SRC_PORT, IN_PORT, IN_TYPE, IN_USER, IN_NAME,
    PROCESS_PATH, PROCESS_PATH_REGEX, PROCESS_NAME, PROCESS_NAME_REGEX, UID, NETWORK, DSCP, RULE_SET, AND, OR, NOT,
    SUB_RULE, MATCH
};
BOOST_DESCRIBE_ENUM(RuleAction,
    DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, GEOSITE, IP_CIDR, IP_CIDR6, IP_SUFFIX, IP_ASN, GEOIP,
    SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX, DST_PORT, SRC_PORT, IN_PORT, IN_TYPE, IN_USER, IN_NAME,
    PROCESS_PATH, PROCESS_PATH_REGEX, PROCESS_NAME, PROCESS_NAME_REGEX, UID, NETWORK, DSCP, RULE_SET, AND, OR, NOT,
    SUB_RULE, MATCH)

// The rule keyword of each member: its name with "_" written as "-".
inline constexpr auto kRuleKeywords = [] {
    constexpr auto &names = EnumTable<RuleAction>::names;
    std::array<std::array<char, 24>, names.size()> chars{};
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t c = 0; c < names[i].size(); ++c)
            chars[i][c] = names[i][c] == '_' ? '-' : names[i][c];
    return chars;
}();

constexpr std::string_view ruleKeyword(RuleAction a)
{
    return std::string_view(kRuleKeywords[enumIndex(a)].data(), memberName(a).size());
}

// The action of a rule line: its first field compared exactly with the
// keywords in member order; a line that starts with no keyword is DOMAIN.
RuleAction ruleActionOfLine(const QString &line);

// Fixed order. The built-in rule targets offered by the rule editor, in this order.
enum class RuleTarget { DIRECT, REJECT, MATCH };
BOOST_DESCRIBE_ENUM(RuleTarget, DIRECT, REJECT, MATCH)

} // namespace bw
