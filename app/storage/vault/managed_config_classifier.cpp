#include "storage/vault/managed_config_classifier.h"

#include "platform/secret_bytes.h"
#include "platform/secret_json.h"
#include "platform/yaml.h"

#include <QStringList>

#include <algorithm>

namespace bw {

bool isBuiltInProxyType(const QString &type)
{
    static const QStringList builtIn = {QStringLiteral("direct"), QStringLiteral("dns"),
                                        QStringLiteral("reject"), QStringLiteral("reject-drop"),
                                        QStringLiteral("pass"),   QStringLiteral("compatible")};
    return builtIn.contains(type);
}

bool isRemoteProxyEntry(const Json &proxy)
{
    if (!proxy.is_object())
        return false;
    const auto type = proxy.find("type");
    if (type == proxy.end() || !type->is_string())
        return false;
    return !isBuiltInProxyType(QString::fromStdString(type->get<std::string>()).trimmed().toLower());
}

ManagedConfigClassification classifyManagedConfig(const QString &text)
{
    // Checked in place: trimmed() would copy the whole document.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return {ManagedConfigVerdict::noRemoteNodes, QStringLiteral("blank")};
    QByteArray utf8 = text.toUtf8();
    auto parsed = yaml::parse(utf8);
    zeroBytes(utf8);
    if (!parsed)
        return {ManagedConfigVerdict::undecidable, QStringLiteral("ParseError")};
    // The tree holds the document's passwords.
    const ZeroJsonOnExit wipe{&*parsed};
    const Json &root = *parsed;
    if (!root.is_object())
        return {ManagedConfigVerdict::noRemoteNodes, QStringLiteral("top-level-not-map")};

    const auto proxies = root.find("proxies");
    if (proxies != root.end() && proxies->is_array()) {
        if (std::any_of(proxies->begin(), proxies->end(), isRemoteProxyEntry))
            return {ManagedConfigVerdict::hasRemoteNodes, QString()};
    }
    const auto providers = root.find("proxy-providers");
    const bool noProviders = providers == root.end() || providers->is_null();
    return {ManagedConfigVerdict::noRemoteNodes,
            noProviders ? QStringLiteral("no-proxies") : QStringLiteral("provider-only")};
}

} // namespace bw
