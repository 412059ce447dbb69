#include "storage/vault/managed_config_classifier.h"

#include "platform/yaml.h"

#include <QStringList>

namespace bw {

bool isBuiltInProxyType(const QString &type)
{
    static const QStringList builtIn = {QStringLiteral("direct"), QStringLiteral("dns"),
                                        QStringLiteral("reject"), QStringLiteral("reject-drop"),
                                        QStringLiteral("pass"),   QStringLiteral("compatible")};
    return builtIn.contains(type);
}

ManagedConfigClassification classifyManagedConfig(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {ManagedConfigVerdict::noRemoteNodes, QStringLiteral("blank")};
    const auto parsed = yaml::parse(text.toUtf8());
    if (!parsed)
        return {ManagedConfigVerdict::undecidable, QStringLiteral("ParseError")};
    const Json &root = *parsed;
    if (!root.is_object())
        return {ManagedConfigVerdict::noRemoteNodes, QStringLiteral("top-level-not-map")};

    const auto proxies = root.find("proxies");
    if (proxies != root.end() && proxies->is_array()) {
        for (const Json &proxy : *proxies) {
            if (!proxy.is_object())
                continue;
            const auto type = proxy.find("type");
            if (type == proxy.end() || !type->is_string())
                continue;
            const QString name = QString::fromStdString(type->get<std::string>()).trimmed().toLower();
            if (!isBuiltInProxyType(name))
                return {ManagedConfigVerdict::hasRemoteNodes, QString()};
        }
    }
    const auto providers = root.find("proxy-providers");
    const bool noProviders = providers == root.end() || providers->is_null();
    return {ManagedConfigVerdict::noRemoteNodes,
            noProviders ? QStringLiteral("no-proxies") : QStringLiteral("provider-only")};
}

} // namespace bw
