#include "rules/chain_injection.h"

#include <QScopeGuard>

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/secret_bytes.h"
#include "platform/secret_json.h"
#include "platform/yaml.h"
#include "platform/yaml_error_position.h"

namespace bw {

namespace {

const QString kExitEntry = QString::fromUtf8(kExitNodeEntryName);
const QString kEntryGroup = QString::fromUtf8(kChainEntryGroupName);
const QString kExitGroup = QString::fromUtf8(kChainExitGroupName);

ChainInjectionResult notInjected(const QString &yamlText)
{
    return ChainInjectionResult{yamlText, false, std::nullopt, {}};
}

// The text form of a scalar, as the document's author would read it.
QString textOf(const Json &value)
{
    if (const auto source = yaml::sourceText(value))
        return QString::fromStdString(*source);
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return QString::fromStdString(value.dump());
}

QString nameOf(const Json &entry)
{
    const auto it = entry.find("name");
    return it == entry.end() ? QString() : textOf(*it);
}

QList<Json> mappingsOf(const Json &list)
{
    QList<Json> out;
    for (const Json &element : list) {
        if (!element.is_object())
            throw ChainInjectionError("FormatError", QStringLiteral("unknown position"));
        out.append(element);
    }
    return out;
}

QStringList textsOf(const Json &list)
{
    QStringList out;
    for (const Json &member : list) {
        if (!member.is_string())
            throw ChainInjectionError("FormatError", QStringLiteral("unknown position"));
        out.append(QString::fromStdString(member.get<std::string>()));
    }
    return out;
}

Json toJsonList(const QStringList &names)
{
    Json list = Json::array();
    for (const QString &n : names)
        list.push_back(n.toStdString());
    return list;
}

} // namespace

ChainInjectionError::ChainInjectionError(const char *typeName, QString position)
    : std::runtime_error(std::string(typeName) + " at " + position.toStdString()),
      m_typeName(QString::fromLatin1(typeName)), m_position(std::move(position))
{
}

Json plainYamlValue(const Json &value)
{
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = plainYamlValue(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &element : value)
            out.push_back(plainYamlValue(element));
        return out;
    }
    return value;
}

ChainInjectionResult injectChainExitIntoYaml(const QString &yamlText, const ChainExitNode &node,
                                             const std::optional<QString> &mainGroupName)
{
    QByteArray utf8 = yamlText.toUtf8();
    Expected<Json, yaml::ParseError> parsed = yaml::parse(QByteArrayView(utf8));
    zeroBytes(utf8);
    if (!parsed.hasValue())
        throw ChainInjectionError("YamlParseError", yaml::yamlErrorPosition(parsed.error()));
    Json root;
    QList<Json> proxies;
    QList<Json> groups;
    Json proxyList;
    Json groupList;
    // Every tree and list here holds the document's passwords.
    const auto wipe = qScopeGuard([&] {
        zeroJson(*parsed);
        for (Json *tree : {&root, &proxyList, &groupList})
            zeroJson(*tree);
        for (QList<Json> *list : {&proxies, &groups})
            for (Json &entry : *list)
                zeroJson(entry);
    });
    if (!parsed.value().is_object())
        return notInjected(yamlText);
    root = plainYamlValue(parsed.value());

    const auto proxiesIt = root.find("proxies");
    const auto groupsIt = root.find("proxy-groups");
    if (proxiesIt == root.end() || groupsIt == root.end() || !proxiesIt->is_array() || !groupsIt->is_array())
        return notInjected(yamlText);
    proxies = mappingsOf(*proxiesIt);
    groups = mappingsOf(*groupsIt);
    if (groups.isEmpty())
        return notInjected(yamlText);

    // An earlier run's additions go first, so injecting twice adds them once.
    proxies.removeIf([](const Json &p) { return nameOf(p) == kExitEntry; });
    groups.removeIf([](const Json &g) {
        const QString name = nameOf(g);
        return name == kExitGroup || name == kEntryGroup;
    });
    for (Json &group : groups) {
        const auto members = group.find("proxies");
        if (members == group.end() || !members->is_array())
            continue;
        Json kept = Json::array();
        for (const Json &m : *members) {
            if (m.is_string()) {
                const QString name = QString::fromStdString(m.get<std::string>());
                if (name == kExitGroup || name == kExitEntry)
                    continue;
            }
            kept.push_back(m);
        }
        *members = kept;
    }

    qsizetype mainIndex = -1;
    if (mainGroupName && !mainGroupName->isEmpty()) {
        for (qsizetype i = 0; i < groups.size(); ++i) {
            if (nameOf(groups[i]) != *mainGroupName)
                continue;
            const auto type = groups[i].find("type");
            const QString typeText = type == groups[i].end() ? QString() : textOf(*type).toLower();
            const auto members = groups[i].find("proxies");
            if (typeText == QStringLiteral("select") && members != groups[i].end() && members->is_array() &&
                !members->empty())
                mainIndex = i;
            break;
        }
    }
    if (mainIndex < 0) {
        warn(QStringLiteral("[ProxyChainInjector] 拿不到权威主组(name=") +
             (mainGroupName ? *mainGroupName : QStringLiteral("<null>")) +
             QStringLiteral(")→ 不注入。猜错组会把出口挂到用户看不见的地方"));
        return notInjected(yamlText);
    }
    Json &mainGroup = groups[mainIndex];
    const QString mainName = nameOf(mainGroup);
    QStringList members;
    for (const QString &m : textsOf(mainGroup["proxies"]))
        if (m != kExitGroup && m != kExitEntry && m != kEntryGroup)
            members.append(m);
    if (mainName.isEmpty() || members.isEmpty())
        return notInjected(yamlText);

    Json exit = buildChainedProxyEntry(node.port, node.rawProxyFields, node.server, node.type);
    exit["name"] = kExitEntry.toStdString();
    exit["dialer-proxy"] = kEntryGroup.toStdString();
    proxies.append(exit);

    Json entryGroup = Json::object();
    entryGroup["name"] = kEntryGroup.toStdString();
    entryGroup["type"] = "select";
    entryGroup["proxies"] = toJsonList(members);
    entryGroup["hidden"] = true;
    Json exitGroup = Json::object();
    exitGroup["name"] = kExitGroup.toStdString();
    exitGroup["type"] = "select";
    exitGroup["proxies"] = toJsonList({kExitEntry});
    mainGroup["proxies"].push_back(kExitGroup.toStdString());
    groups.append(entryGroup);
    groups.append(exitGroup);

    proxyList = Json::array();
    for (const Json &p : proxies)
        proxyList.push_back(p);
    groupList = Json::array();
    for (const Json &g : groups)
        groupList.push_back(g);
    *proxiesIt = proxyList;
    *groupsIt = groupList;
    std::string text = yaml::toYamlText(root);
    QString written = QString::fromUtf8(text.data(), qsizetype(text.size()));
    zeroBytes(text);
    return ChainInjectionResult{std::move(written), true, mainName, members};
}

ChainInjectionResult decideChainInjection(const QString &yamlText, const ChainExitNode &node,
                                          const std::optional<QString> &mainGroupName)
{
    if (!node.enabled || !isChainExitComplete(node))
        return notInjected(yamlText);
    if (!isChainExitInjectable(node)) {
        warn(QStringLiteral("[ProxyChainInjector] 出口(") + node.type +
             QStringLiteral(")不承载 UDP 且未开启兼容模式 → 不注入。开启后 UDP 将从本机真实 IP 直连出网(会暴露真实 IP)"));
        return notInjected(yamlText);
    }
    try {
        return injectChainExitIntoYaml(yamlText, node, mainGroupName);
    } catch (const ChainInjectionError &e) {
        warn(QStringLiteral("[ProxyChainInjector] inject failed, falling back to original yaml: ") + e.typeName() +
             QStringLiteral(" at ") + e.position() + QStringLiteral("\n(no stack)"));
    } catch (const std::exception &) {
        // Other errors carry texts that may quote the document: the type is enough.
        warn(QStringLiteral("[ProxyChainInjector] inject failed, falling back to original yaml: InternalError at "
                            "unknown position\n(no stack)"));
    } catch (...) {
        warn(QStringLiteral("[ProxyChainInjector] inject failed, falling back to original yaml: unknown at unknown "
                            "position\n(no stack)"));
    }
    return notInjected(yamlText);
}
std::optional<QString> chainInjectionFailureMessage(bool enabled, const std::function<bool()> &hasFallbackConfig)
{
    if (!enabled)
        return std::nullopt;
    if (hasFallbackConfig && hasFallbackConfig())
        return QStringLiteral("自定义出口本次未能注入,已保留上一份配置(避免流量静默改走共享节点)。若持续如此,请先在设置里关掉「链式代理」再刷新订阅");
    appLog(QStringLiteral("[ProxyChainInjector] 自定义出口未能注入,且盘上没有可回退的配置 → 放行普通订阅(本次链式出口不生效;失效 "
                          "profile 会由后续自愈重建)"),
           LogLevel::warning);
    return std::nullopt;
}

void saveSnifferRemoteEnabled(bool enabled)
{
    (void)preferences().setBool(QString::fromLatin1(kSnifferRemoteEnabledKey), enabled);
}

void saveSnifferOverrideDestination(bool enabled)
{
    (void)preferences().setBool(QString::fromLatin1(kSnifferOverrideDestinationKey), enabled);
}

} // namespace bw
