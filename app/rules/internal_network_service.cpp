#include "rules/internal_network_service.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "rules/service_load.h"
#include "rules/user_rule_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bw {

namespace {

QList<QString> textsOf(const QJsonValue &value)
{
    QList<QString> out;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isString())
            out.append(v.toString());
    }
    return out;
}

} // namespace

QString encodeInternalNetwork(const InternalNetworkSettings &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("domainSuffixes"), QJsonArray::fromStringList(s.domainSuffixes));
    o.insert(QStringLiteral("cidrs"), QJsonArray::fromStringList(s.cidrs));
    o.insert(QStringLiteral("useSystemDns"), s.useSystemDns);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

InternalNetworkSettings decodeInternalNetwork(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    InternalNetworkSettings s;
    s.domainSuffixes = textsOf(o.value(QStringLiteral("domainSuffixes")));
    s.cidrs = textsOf(o.value(QStringLiteral("cidrs")));
    const QJsonValue dns = o.value(QStringLiteral("useSystemDns"));
    s.useSystemDns = dns.isBool() ? dns.toBool() : true;
    return s;
}

OneShot<bool> InternalNetworkService::startLoad()
{
    Preferences &prefs = preferences();
    if (prefs.contains(kScopeSwitchPendingKey)) {
        appLog(QStringLiteral("[InternalNetworkService] scope switch pending — loading isolated empty "
                              "(crash-recovery guard)"));
        m_settings = {};
    } else {
        m_settings = decodeInternalNetwork(prefs.getString(kInternalNetworkKey).value_or(QString()));
    }
    emit settingsChanged();
    m_loaded = true;
    m_pendingLoad.reset();
    OneShot<bool> done;
    done.complete(true);
    return done;
}

void InternalNetworkService::publishAndPersist(InternalNetworkSettings next)
{
    m_settings = std::move(next);
    emit settingsChanged();
    // The store writes synchronously: no account switch can come between.
    (void)preferences().setString(kInternalNetworkKey, encodeInternalNetwork(m_settings));
}

QCoro::Task<> InternalNetworkService::setInternalNetworkUseSystemDns(bool use)
{
    co_await ensureInternalNetworkLoaded(*this);
    if (m_settings.useSystemDns == use)
        co_return;
    InternalNetworkSettings next = m_settings;
    next.useSystemDns = use;
    publishAndPersist(std::move(next));
}

QCoro::Task<bool> InternalNetworkService::addInternalCidr(QString cidr)
{
    co_await ensureInternalNetworkLoaded(*this);
    const QString value = cidr.trimmed();
    if (value.isEmpty() || m_settings.cidrs.contains(value) || m_settings.cidrs.size() >= kMaxInternalEntries)
        co_return false;
    InternalNetworkSettings next = m_settings;
    next.cidrs.append(value);
    publishAndPersist(std::move(next));
    co_return true;
}

QCoro::Task<bool> InternalNetworkService::removeInternalCidr(QString cidr)
{
    co_await ensureInternalNetworkLoaded(*this);
    InternalNetworkSettings next = m_settings;
    if (next.cidrs.removeAll(cidr.trimmed()) == 0)
        co_return false;
    publishAndPersist(std::move(next));
    co_return true;
}

QCoro::Task<bool> InternalNetworkService::addInternalDomainSuffix(QString suffix)
{
    co_await ensureInternalNetworkLoaded(*this);
    const QString value = suffix.trimmed().toLower();
    const bool present = std::any_of(m_settings.domainSuffixes.cbegin(), m_settings.domainSuffixes.cend(),
                                     [&](const QString &s) { return s.toLower() == value; });
    if (value.isEmpty() || present || m_settings.domainSuffixes.size() >= kMaxInternalEntries)
        co_return false;
    InternalNetworkSettings next = m_settings;
    next.domainSuffixes.append(value);
    publishAndPersist(std::move(next));
    co_return true;
}

QCoro::Task<bool> InternalNetworkService::removeInternalDomainSuffix(QString suffix)
{
    co_await ensureInternalNetworkLoaded(*this);
    const QString value = suffix.trimmed().toLower();
    InternalNetworkSettings next = m_settings;
    if (next.domainSuffixes.removeIf([&](const QString &s) { return s.toLower() == value; }) == 0)
        co_return false;
    publishAndPersist(std::move(next));
    co_return true;
}

QCoro::Task<> InternalNetworkService::clearInternalNetwork()
{
    co_await ensureInternalNetworkLoaded(*this);
    publishAndPersist({});
}

void InternalNetworkService::clearInternalNetworkForAccountSwitch()
{
    (void)preferences().remove(kInternalNetworkKey);
    m_settings = {};
    emit settingsChanged();
    m_loaded = true;
}

void InternalNetworkService::adoptSwitchedScope(InternalNetworkSettings settings)
{
    m_settings = std::move(settings);
    emit settingsChanged();
    m_loaded = true;
    m_pendingLoad.reset();
}

InternalNetworkService &internalNetworkService()
{
    static InternalNetworkService defaultService;
    return installedInternalNetworkService().currentOr(defaultService);
}

} // namespace bw

namespace bw {

void InternalNetworkService::deleteScopedArchives()
{
    try {
        Preferences &prefs = preferences();
        const QString prefix = kInternalNetworkKey + u'.';
        for (const QString &key : prefs.keys())
            if (key.startsWith(prefix) && !prefs.remove(key))
                throw std::runtime_error("prefs flush returned false");
        if (prefs.contains(kInternalNetworkOwnerKey) && !prefs.remove(kInternalNetworkOwnerKey))
            throw std::runtime_error("prefs flush returned false");
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[InternalNetworkService] deleteScopedArchives failed: ") + QString::fromUtf8(error.what())
                   + u'\n',
               LogLevel::info);
    }
}

} // namespace bw
