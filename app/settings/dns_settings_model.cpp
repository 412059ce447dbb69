#include "settings/dns_settings_model.h"

#include "l10n/message_lookup.h"
#include "models/state/settings_providers.h"

#include <array>

namespace bw {
namespace {

const QString kOverride = QStringLiteral("overrideDns");
const QString kFilterPrefix = QStringLiteral("fallbackFilter.");

// The page shows the members' own names, not the core's spelling.
constexpr std::array<DnsMode, 4> kModes{DnsMode::normal, DnsMode::fakeIp, DnsMode::redirHost, DnsMode::hosts};
QString modeName(DnsMode mode)
{
    switch (mode) {
    case DnsMode::normal: return QStringLiteral("normal");
    case DnsMode::fakeIp: return QStringLiteral("fakeIp");
    case DnsMode::redirHost: return QStringLiteral("redirHost");
    case DnsMode::hosts: return QStringLiteral("hosts");
    }
    return QString();
}

QVariant listValue(const QList<QString> &items) { return QStringList(items); }

QVariant mapValue(const OrderedMap<QString, QString> &map)
{
    QVariantList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append(QVariantMap{{QStringLiteral("key"), it.key()}, {QStringLiteral("value"), it.value()}});
    return entries;
}

std::optional<QList<QString>> listFrom(const QVariant &value)
{
    if (!value.canConvert<QStringList>())
        return std::nullopt;
    // A fresh list of the returned entries, in their order.
    return QList<QString>(value.toStringList());
}

std::optional<OrderedMap<QString, QString>> mapFrom(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    OrderedMap<QString, QString> map;
    for (const QVariant &e : value.toList()) {
        const QVariantMap m = e.toMap();
        if (!m.contains(QStringLiteral("key")))
            return std::nullopt;
        map.insert(m.value(QStringLiteral("key")).toString(), m.value(QStringLiteral("value")).toString());
    }
    return map;
}

bool isBool(const QVariant &v) { return v.typeId() == QMetaType::Bool; }
bool isText(const QVariant &v) { return v.typeId() == QMetaType::QString; }

std::optional<FallbackFilter> withFilterField(const FallbackFilter &f, const QString &field, const QVariant &value)
{
    FallbackFilter next = f;
    if (field == QLatin1String("geoip")) {
        if (!isBool(value))
            return std::nullopt;
        next.geoip = value.toBool();
    } else if (field == QLatin1String("geoipCode")) {
        if (!isText(value))
            return std::nullopt;
        next.geoipCode = value.toString();
    } else {
        QList<QString> *target = field == QLatin1String("geosite")  ? &next.geosite
                                 : field == QLatin1String("ipcidr") ? &next.ipcidr
                                 : field == QLatin1String("domain") ? &next.domain
                                                                    : nullptr;
        const auto list = target ? listFrom(value) : std::nullopt;
        if (!list)
            return std::nullopt;
        *target = *list;
    }
    return next;
}

QVariant filterFieldValue(const FallbackFilter &f, const QString &field)
{
    if (field == QLatin1String("geoip"))
        return f.geoip;
    if (field == QLatin1String("geoipCode"))
        return f.geoipCode;
    if (field == QLatin1String("geosite"))
        return listValue(f.geosite);
    if (field == QLatin1String("ipcidr"))
        return listValue(f.ipcidr);
    if (field == QLatin1String("domain"))
        return listValue(f.domain);
    return QVariant();
}

bool *boolField(Dns &d, const QString &field)
{
    if (field == QLatin1String("enable"))
        return &d.enable;
    if (field == QLatin1String("preferH3"))
        return &d.preferH3;
    if (field == QLatin1String("useHosts"))
        return &d.useHosts;
    if (field == QLatin1String("useSystemHosts"))
        return &d.useSystemHosts;
    if (field == QLatin1String("respectRules"))
        return &d.respectRules;
    if (field == QLatin1String("ipv6"))
        return &d.ipv6;
    return nullptr;
}

QString *textField(Dns &d, const QString &field)
{
    if (field == QLatin1String("listen"))
        return &d.listen;
    if (field == QLatin1String("fakeIpRange"))
        return &d.fakeIpRange;
    return nullptr;
}

QList<QString> *listField(Dns &d, const QString &field)
{
    if (field == QLatin1String("fakeIpFilter"))
        return &d.fakeIpFilter;
    if (field == QLatin1String("defaultNameserver"))
        return &d.defaultNameserver;
    if (field == QLatin1String("nameserver"))
        return &d.nameserver;
    if (field == QLatin1String("fallback"))
        return &d.fallback;
    if (field == QLatin1String("proxyServerNameserver"))
        return &d.proxyServerNameserver;
    return nullptr;
}

} // namespace

const QList<DnsRowField> &dnsRowFields()
{
    static const QList<DnsRowField> rows{
        {QStringLiteral("enable"), DnsRowKind::toggle},
        {QStringLiteral("listen"), DnsRowKind::text},
        {QStringLiteral("useHosts"), DnsRowKind::toggle},
        {QStringLiteral("useSystemHosts"), DnsRowKind::toggle},
        {QStringLiteral("ipv6"), DnsRowKind::toggle},
        {QStringLiteral("respectRules"), DnsRowKind::toggle},
        {QStringLiteral("preferH3"), DnsRowKind::toggle},
        {QStringLiteral("enhancedMode"), DnsRowKind::options},
        {QStringLiteral("fakeIpRange"), DnsRowKind::text},
        {QStringLiteral("fakeIpFilter"), DnsRowKind::list},
        {QStringLiteral("defaultNameserver"), DnsRowKind::list},
        {QStringLiteral("nameserverPolicy"), DnsRowKind::map},
        {QStringLiteral("nameserver"), DnsRowKind::list},
        {QStringLiteral("fallback"), DnsRowKind::list},
        {QStringLiteral("proxyServerNameserver"), DnsRowKind::list},
        {QStringLiteral("fallbackFilter.geoip"), DnsRowKind::toggle},
        {QStringLiteral("fallbackFilter.geoipCode"), DnsRowKind::text},
        {QStringLiteral("fallbackFilter.geosite"), DnsRowKind::list},
        {QStringLiteral("fallbackFilter.ipcidr"), DnsRowKind::list},
        {QStringLiteral("fallbackFilter.domain"), DnsRowKind::list},
    };
    return rows;
}

std::optional<Dns> withDnsField(const Dns &dns, const QString &field, const QVariant &value)
{
    Dns next = dns;
    if (field.startsWith(kFilterPrefix)) {
        const auto filter = withFilterField(dns.fallbackFilter, field.mid(kFilterPrefix.size()), value);
        if (!filter)
            return std::nullopt;
        next.fallbackFilter = *filter;
        return next;
    }
    if (bool *b = boolField(next, field)) {
        if (!isBool(value))
            return std::nullopt;
        *b = value.toBool();
        return next;
    }
    if (QString *t = textField(next, field)) {
        if (!isText(value))
            return std::nullopt;
        *t = value.toString();
        return next;
    }
    if (QList<QString> *l = listField(next, field)) {
        const auto list = listFrom(value);
        if (!list)
            return std::nullopt;
        *l = *list;
        return next;
    }
    if (field == QLatin1String("nameserverPolicy")) {
        const auto map = mapFrom(value);
        if (!map)
            return std::nullopt;
        next.nameserverPolicy = *map;
        return next;
    }
    if (field == QLatin1String("enhancedMode")) {
        for (const DnsMode mode : kModes)
            if (isText(value) && value.toString() == modeName(mode)) {
                next.enhancedMode = mode;
                return next;
            }
    }
    return std::nullopt;
}

QVariant dnsFieldValue(const Dns &dns, const QString &field)
{
    if (field.startsWith(kFilterPrefix))
        return filterFieldValue(dns.fallbackFilter, field.mid(kFilterPrefix.size()));
    Dns copy = dns;
    if (bool *b = boolField(copy, field))
        return *b;
    if (QString *t = textField(copy, field))
        return *t;
    if (QList<QString> *l = listField(copy, field))
        return listValue(*l);
    if (field == QLatin1String("nameserverPolicy"))
        return mapValue(dns.nameserverPolicy);
    if (field == QLatin1String("enhancedMode"))
        return modeName(dns.enhancedMode);
    return QVariant();
}

DnsSettingsModel::DnsSettingsModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    m_dnsWatch = container.listen(patchClashConfigProvider, [this](const ClashConfig &old, const ClashConfig &now) {
        for (const DnsRowField &row : dnsRowFields())
            if (dnsFieldValue(old.dns, row.name) != dnsFieldValue(now.dns, row.name))
                emit fieldChanged(row.name);
    });
    m_overrideWatch = container.listen(overrideDnsProvider, [this](const auto &, const auto &) { emit fieldChanged(kOverride); });
}

QString DnsSettingsModel::kindOf(const QString &field) const
{
    if (field == kOverride)
        return QStringLiteral("switch");
    for (const DnsRowField &row : dnsRowFields()) {
        if (row.name != field)
            continue;
        switch (row.kind) {
        case DnsRowKind::toggle: return QStringLiteral("switch");
        case DnsRowKind::text: return QStringLiteral("text");
        case DnsRowKind::options: return QStringLiteral("options");
        case DnsRowKind::list: return QStringLiteral("list");
        case DnsRowKind::map: return QStringLiteral("map");
        }
    }
    return QString();
}

QVariant DnsSettingsModel::value(const QString &field) const
{
    if (field == kOverride)
        return m_container.read(overrideDnsProvider);
    return dnsFieldValue(m_container.read(patchClashConfigProvider).dns, field);
}

void DnsSettingsModel::write(const QString &field, const QVariant &value)
{
    if (field == kOverride) {
        if (isBool(value))
            m_container.set(overrideDnsProvider, value.toBool());
        return;
    }
    if (kindOf(field).isEmpty())
        return;
    updateNotifierValue(m_container, patchClashConfigProvider, [&](const ClashConfig &old) -> std::optional<ClashConfig> {
        std::optional<Dns> dns = withDnsField(old.dns, field, value);
        if (!dns)
            return std::nullopt;
        ClashConfig next = old;
        next.dns = *dns;
        return next;
    });
}

QString DnsSettingsModel::checkText(const QString &title, const QString &text) const
{
    if (text.isEmpty())
        return currentLocalizedTexts().text(QStringLiteral("emptyTip"), title);
    return QString();
}

QStringList DnsSettingsModel::modes() const
{
    QStringList names;
    for (const DnsMode mode : kModes)
        names.append(modeName(mode));
    return names;
}

} // namespace bw
